// The line under a key field that says whether the key a reference id names
// is in the local secret store (shared by the language-model and online
// speech pages).

/** present: true / false once checked, null while the check runs. */
export function localSecretStoreReferenceMessage(keyId: string | null | undefined, present: boolean | null): string {
  const id = (keyId ?? '').trim();
  if (id === '') return '未保存密钥。';
  if (present === null) return `检查密钥（${id}）…`;
  return present ? `已保存（${id}）；留空即用。` : `未找到密钥（${id}），请重新保存。`;
}
