// "关于": build information, the shipped user guide, the notices and the
// licence texts of the components used.
import { useEffect, useState, type ReactNode } from 'react';
import { openBundledUserGuide, readThirdPartyLicenses, runningAppBuildInfo } from '../../ipc/appInfoApi';
import { commandErrorMessage } from '../../ipc/commandError';
import type { AppBuildInfo, ThirdPartyLicenses } from '../../ipc/types/app';
import { isShellRuntime } from '../../config/env';
import { aboutBuildLines, formatBuildInfoForClipboard } from '../../services/ui/appBuildInfoText';
import { toast } from '../../services/ui/toast';
import { writeClipboardText } from '../../utils/clipboardText';
import { BrandLockup } from '../BrandLockup';

type Loaded<T> = { state: 'loading' } | { state: 'ok'; value: T } | { state: 'error'; message: string };

function useLoaded<T>(load: () => Promise<T>): Loaded<T> {
  const [v, setV] = useState<Loaded<T>>({ state: 'loading' });
  useEffect(() => {
    let alive = true;
    load().then(
      (value) => alive && setV({ state: 'ok', value }),
      (err: unknown) => alive && setV({ state: 'error', message: commandErrorMessage(err) }),
    );
    return () => {
      alive = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return v;
}

function TextBox({ loaded, pick }: { loaded: Loaded<ThirdPartyLicenses>; pick: (l: ThirdPartyLicenses) => string }) {
  if (loaded.state === 'loading') return <p className="env-page__note">加载中…</p>;
  if (loaded.state === 'error') return <p className="env-page__error">{loaded.message}</p>;
  return <pre className="env-license-box">{pick(loaded.value)}</pre>;
}

export interface EnvAboutPanelProps {
  /** The update check ("检查更新"), shown inside the shell once the build information is known. */
  updateCheck?: (info: AppBuildInfo) => ReactNode;
}

export function EnvAboutPanel({ updateCheck }: EnvAboutPanelProps) {
  const info = useLoaded(runningAppBuildInfo);
  const licenses = useLoaded(readThirdPartyLicenses);
  const [copying, setCopying] = useState(false);
  const [opening, setOpening] = useState(false);

  const copy = async () => {
    if (info.state !== 'ok') return;
    setCopying(true);
    try {
      await writeClipboardText(formatBuildInfoForClipboard(info.value));
      toast.success('已复制版本信息');
    } catch (err) {
      toast.errorFromUnknown(err);
    } finally {
      setCopying(false);
    }
  };

  const openGuide = async () => {
    setOpening(true);
    try {
      await openBundledUserGuide();
    } catch (err) {
      toast.error(commandErrorMessage(err));
    } finally {
      setOpening(false);
    }
  };

  return (
    <div className="env-about">
      <h3 className="env-page__heading">关于</h3>
      <BrandLockup size="about" />
      {info.state === 'loading' ? <p className="env-page__note">加载中…</p> : null}
      {info.state === 'error' ? <p className="env-page__error">{info.message}</p> : null}
      {info.state === 'ok' ? (
        <div className="env-about__lines">
          {aboutBuildLines(info.value).map((line) => (
            <p key={line} className="env-about__line">
              {line}
            </p>
          ))}
          <p className="env-page__note">「复制版本信息」与诊断包内 build-info.txt 字段一致（英文键名，便于技术支持识别）。</p>
        </div>
      ) : null}
      <div className="env-page__actions">
        <button type="button" className="btn btn--small" disabled={copying || info.state !== 'ok'} onClick={() => void copy()}>
          {copying ? '复制中…' : '复制版本信息'}
        </button>
        <button type="button" className="btn btn--small" disabled={opening} onClick={() => void openGuide()}>
          {opening ? '打开中…' : '打开随包说明文档'}
        </button>
        {info.state === 'ok' && isShellRuntime() && updateCheck ? updateCheck(info.value) : null}
      </div>
      <section className="env-about__section">
        <h4 className="env-group__title">第三方组件</h4>
        <p className="env-page__note">按组件列出名称、著作权、许可类型与来源；正式许可全文见下一节。</p>
        <TextBox loaded={licenses} pick={(l) => l.notices} />
      </section>
      <section className="env-about__section">
        <h4 className="env-group__title">许可正文</h4>
        <TextBox loaded={licenses} pick={(l) => l.licenseTexts} />
      </section>
    </div>
  );
}
