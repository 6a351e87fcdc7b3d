// "配置迁移": export and import of a settings profile.
import { useRef, useState } from 'react';
import { exportSettingsProfile, importSettingsProfile } from '../../ipc/profileApi';
import {
  SETTINGS_PROFILE_EXPORTED_PREFIX,
  applySettingsProfile,
  buildSettingsProfile,
  settingsProfileImportedText,
} from '../../services/profile/settingsProfile';
import { liveSettingsProfileContext } from '../../services/profile/settingsProfileRuntime';
import { toast } from '../../services/ui/toast';
import { notifySettingsProfileImported } from '../../stores/environmentPanelStore';
import { savedFileLabel } from '../../services/ui/savedFileLabel';

export function EnvProfileActions({ busy: appBusy }: { busy: boolean }) {
  const [running, setRunning] = useState<'export' | 'import' | null>(null);
  const runningRef = useRef(false);

  const run = async (kind: 'export' | 'import', work: () => Promise<void>) => {
    if (runningRef.current) return;
    runningRef.current = true;
    setRunning(kind);
    try {
      await work();
    } catch (err) {
      toast.errorFromUnknown(err);
    } finally {
      runningRef.current = false;
      setRunning(null);
    }
  };

  const doExport = () =>
    run('export', async () => {
      const path = await exportSettingsProfile(buildSettingsProfile(liveSettingsProfileContext()));
      if (path) toast.success(`${SETTINGS_PROFILE_EXPORTED_PREFIX}${savedFileLabel(path)}`);
    });

  const doImport = () =>
    run('import', async () => {
      const profile = await importSettingsProfile();
      if (!profile) return;
      // Steps already applied stay applied: the pages re-read their stores either way.
      const result = await applySettingsProfile(profile, liveSettingsProfileContext()).finally(() => notifySettingsProfileImported());
      toast.success(settingsProfileImportedText(result));
    });

  const disabled = running !== null || appBusy;
  return (
    <section className="env-profile">
      <h3 className="env-page__heading">导出与导入</h3>
      <p className="env-page__note">
        不含已保存密钥明文；含 LLM / 在线 STT、转写编辑偏好（含文稿跟随播放）、本机 ASR 模型选择。请勿在提示词中粘贴密钥，导入后请逐页确认密钥与探测。
      </p>
      <div className="env-page__actions">
        <button type="button" className="btn" disabled={disabled} onClick={() => void doExport()}>
          {running === 'export' ? '导出中…' : '导出配置'}
        </button>
        <button type="button" className="btn" disabled={disabled} onClick={() => void doImport()}>
          {running === 'import' ? '导入中…' : '导入配置'}
        </button>
      </div>
    </section>
  );
}
