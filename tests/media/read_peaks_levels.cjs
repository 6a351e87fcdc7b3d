// Reads peaks level files with waveform-data, the reader the front end uses,
// and prints what it sees as one JSON line per file.
'use strict';
const fs = require('fs');
const path = require('path');
const { createRequire } = require('module');

const frontend = path.resolve(__dirname, '../../frontend/package.json');
const WaveformData = createRequire(frontend)('waveform-data');

for (const file of process.argv.slice(2)) {
  const bytes = fs.readFileSync(file);
  const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  const data = WaveformData.create(buffer);
  const channel = data.channel(0);
  let min = 0;
  let max = 0;
  for (let i = 0; i < data.length; i += 1) {
    min = Math.min(min, channel.min_sample(i));
    max = Math.max(max, channel.max_sample(i));
  }
  console.log(JSON.stringify({
    version: data._version(),
    channels: data.channels,
    bits: data.bits,
    sample_rate: data.sample_rate,
    scale: data.scale,
    length: data.length,
    duration: data.duration,
    min: min / 32767,
    max: max / 32767,
  }));
}
