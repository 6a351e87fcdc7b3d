// Where a saved file went, as the text after an export names it. In served
// mode the application writes the file into a private folder on its own
// side and the browser downloads it under the suggested name: the text names
// that download, never the application's temporary folder.
import { currentShellTransport, type ShellTransportKind } from '../../config/env';

const SERVED_DIALOG_FOLDER = /(^|[\\/])velto-dialog-[^\\/]*[\\/]/;

export function savedFileLabel(path: string, transport: ShellTransportKind = currentShellTransport()): string {
  if (transport !== 'served' || !SERVED_DIALOG_FOLDER.test(path)) return path;
  const name = path.split(/[\\/]/).pop() ?? path;
  return `${name}（已由浏览器下载）`;
}
