// Where the window test clicks: the same data root served to Chromium at the
// window's size gives the centres of the recent-file row of recording A, the
// editor's way back, the project's row and recording B's open button in the
// project's files.
// Usage: node window_playback_coords.mjs XDG_DATA_HOME FILE_A FILE_B
import { centre, printWindowPositions } from './window_coords_support.mjs';

const [dataHome, fileA, fileB] = process.argv.slice(2);

await printWindowPositions(dataHome, async (page) => {
  const rowA = page.locator(`.ledger-row[data-file-id="${fileA}"] .ledger-row__open`);
  const a = await centre(rowA);
  await rowA.click();
  const backButton = page.getByRole('button', { name: '返回项目文件列表' });
  const back = await centre(backButton);
  await backButton.click();
  // Back in the hub every project is listed: the recordings' project is expanded first.
  const toggle = page.locator('.library-projects .library-project__toggle').first();
  const expand = await centre(toggle);
  await toggle.click();
  const b = await centre(page.locator(`.library-file[data-file-id="${fileB}"] .library-file__open`));
  return { a, back, expand, b };
});
