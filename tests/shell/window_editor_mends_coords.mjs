// Where the editor mends window test clicks: the recent-file row of the
// file, the sidebar's fold button, the text of each transcript row, the
// 「查找替换」 button, the editor's way back, the project's row and the file's
// open button in the project's files.
// Usage: node window_editor_mends_coords.mjs XDG_DATA_HOME FILE_ID
import { centre, printWindowPositions } from './window_coords_support.mjs';

const [dataHome, fileId] = process.argv.slice(2);

await printWindowPositions(dataHome, async (page) => {
  const row = page.locator(`.ledger-row[data-file-id="${fileId}"] .ledger-row__open`);
  const out = { open: await centre(row) };
  await row.click();
  const foldButton = page.getByRole('button', { name: '折叠侧栏' });
  out.fold = await centre(foldButton);
  await foldButton.click();
  await page.locator('.cm-editor[data-transcript-editor-core="1"]').waitFor();
  await page.waitForTimeout(400);
  // A little into the text of a row: a click there is a click in the row.
  const lines = Math.min(9, await page.locator('.cm-line').count());
  for (let i = 0; i < lines; i += 1) {
    const b = await page.locator('.cm-line').nth(i).boundingBox();
    out[`line${i}`] = [Math.round(b.x + 120), Math.round(b.y + b.height / 2)];
  }
  out.findButton = await centre(page.locator('.editor-workbench [data-action="findReplace"]'));
  const backButton = page.getByRole('button', { name: '返回项目文件列表' });
  out.back = await centre(backButton);
  await backButton.click();
  // Back in the hub every project is listed: the file's project is expanded first.
  const toggle = page.locator('.library-projects .library-project__toggle').first();
  out.expand = await centre(toggle);
  await toggle.click();
  out.reopen = await centre(page.locator(`.library-file[data-file-id="${fileId}"] .library-file__open`));
  return out;
});
