// Writes text to the clipboard: the asynchronous clipboard where the page
// may use it, else a selected hidden text area and the copy command.

export async function writeClipboardText(text: string): Promise<void> {
  if (typeof navigator !== 'undefined' && navigator.clipboard && typeof navigator.clipboard.writeText === 'function') {
    try {
      await navigator.clipboard.writeText(text);
      return;
    } catch {
      // not a secure context or no permission: the copy command below
    }
  }
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.className = 'visually-hidden-copy';
  document.body.appendChild(area);
  try {
    area.select();
    if (!document.execCommand('copy')) throw new Error('复制失败：剪贴板不可用。');
  } finally {
    area.remove();
  }
}
