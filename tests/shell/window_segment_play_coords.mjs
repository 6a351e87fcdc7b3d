// Where the segment playback window test clicks: the same data root served
// to Chromium at the window's size gives the recent-file row of the
// recording, the sidebar's fold button in the editor, and the ▷ of the
// transcript's second row.
// Usage: node window_segment_play_coords.mjs XDG_DATA_HOME FILE_ID
import { centre, printWindowPositions } from './window_coords_support.mjs';

const [dataHome, fileId] = process.argv.slice(2);

await printWindowPositions(dataHome, async (page) => {
  const row = page.locator(`.ledger-row[data-file-id="${fileId}"] .ledger-row__open`);
  const open = await centre(row);
  await row.click();
  const foldButton = page.getByRole('button', { name: '折叠侧栏' });
  const fold = await centre(foldButton);
  await foldButton.click();
  await page.locator('.waveform-stage--ready').waitFor({ timeout: 20_000 });
  await page.locator('.cm-line').nth(1).hover();
  const play = await centre(page.locator('.cm-transcript-play-button[data-cm-segment-play-idx="1"]'));
  return { open, fold, play };
});
