// "检查更新" on the About page: checks at once and installs an offered
// update without a confirmation; its busy state is its own, apart from the
// launch dialog's.
import { useState } from 'react';
import { commandErrorMessage } from '../../ipc/commandError';
import type { AppBuildInfo } from '../../ipc/types/app';
import {
  appUpdateUnsupportedMessage,
  checkForAppUpdate,
  downloadAndInstallAppUpdate,
  isAppUpdateSupportedForVersion,
  mapAppUpdateError,
} from '../../services/appUpdate';
import { toast } from '../../services/ui/toast';

export function AppUpdateCheckButton({ info }: { info: AppBuildInfo }) {
  const [phase, setPhase] = useState<'idle' | 'checking' | 'installing'>('idle');
  const supported = isAppUpdateSupportedForVersion(info.version);

  const run = async () => {
    if (phase !== 'idle') return;
    if (!supported) {
      toast.info(appUpdateUnsupportedMessage);
      return;
    }
    setPhase('checking');
    try {
      const r = await checkForAppUpdate(info.version);
      if (r.kind === 'unsupported') toast.info(appUpdateUnsupportedMessage);
      else if (r.kind === 'up-to-date') toast.success('当前已是最新版本');
      else if (r.kind === 'error') toast.error(r.message);
      else {
        setPhase('installing');
        try {
          await downloadAndInstallAppUpdate(r.update);
        } catch (err) {
          toast.error(mapAppUpdateError(commandErrorMessage(err)));
        }
      }
    } finally {
      setPhase('idle');
    }
  };

  return (
    <>
      <button type="button" className="btn btn--small" disabled={phase !== 'idle'} onClick={() => void run()}>
        {phase === 'checking' ? '检查中…' : phase === 'installing' ? '安装中…' : '检查更新'}
      </button>
      {supported ? null : <p className="env-page__note app-update__unsupported">{appUpdateUnsupportedMessage}</p>}
    </>
  );
}
