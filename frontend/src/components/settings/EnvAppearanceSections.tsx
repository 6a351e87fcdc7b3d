// "外观": shell theme, accent colour and display scale, applied at once.
import { useStore } from 'zustand';
import { BRAND_ACCENT_COLOR } from '../../config/officeAccentThemes';
import { OFFICE_SHELL_THEMES, type OfficeShellThemeId } from '../../config/officeShellThemes';
import { appAppearanceStore } from '../../services/ui/appAppearance';
import { applyOfficeAccentColor, resetOfficeAccentColor } from '../../services/ui/officeAccentColor';
import { applyOfficeShellTheme } from '../../services/ui/officeShellTheme';
import { UI_DISPLAY_SCALES, applyUiDisplayScale, formatUiDisplayScaleLabel } from '../../services/ui/uiDisplayScale';
import { CspLayout } from '../CspLayout';
import { EnvPrefGroupShell } from './EnvControls';
import { EnvPanelSelect } from './EnvPanelSelect';

function ThemePreview({ top, body }: { top: string; body: string }) {
  return (
    <span className="env-theme-preview" aria-hidden="true">
      <CspLayout as="span" className="env-theme-preview__top" layout={{ background: top }} />
      <CspLayout as="span" className="env-theme-preview__body" layout={{ background: body }} />
    </span>
  );
}

const THEME_OPTIONS = OFFICE_SHELL_THEMES.map((t) => ({
  value: t.id,
  label: t.label,
  preview: <ThemePreview top={t.previewTop} body={t.previewBody} />,
}));

const SCALE_OPTIONS = UI_DISPLAY_SCALES.map((s) => ({ value: String(s), label: formatUiDisplayScaleLabel(s) }));

export function EnvAppearanceSections() {
  const appearance = useStore(appAppearanceStore);
  const isBrand = appearance.accentColor.toLowerCase() === BRAND_ACCENT_COLOR;
  return (
    <EnvPrefGroupShell title="外观" description="界面主题、强调色与界面缩放；变更后立即生效。">
      <EnvPanelSelect<OfficeShellThemeId>
        label="界面主题"
        value={appearance.shellThemeId}
        options={THEME_OPTIONS}
        onChange={(id) => applyOfficeShellTheme(id)}
      />
      <div className="env-field-row">
        <label className="env-field-row__label" htmlFor="env-accent-color">
          主题色
        </label>
        <CspLayout as="span" className="env-accent-swatch" layout={{ background: appearance.accentColor }} aria-hidden="true" />
        <input
          id="env-accent-color"
          className="env-accent-input"
          type="color"
          value={appearance.accentColor}
          onChange={(e) => applyOfficeAccentColor(e.currentTarget.value)}
        />
        <span className="env-accent-value">{appearance.accentColor}</span>
        <button type="button" className="btn btn--small" disabled={isBrand} title="恢复品牌色" onClick={() => resetOfficeAccentColor()}>
          重置
        </button>
      </div>
      <div className="env-field-stack">
        <EnvPanelSelect<string>
          label="界面缩放"
          value={String(appearance.uiScale)}
          options={SCALE_OPTIONS}
          onChange={(v) => applyUiDisplayScale(Number(v))}
        />
        <p className="env-field-note">当前为最小基准；放大后字号、按钮与间距一并适配（与下方「语段正文字号」无关）。</p>
      </div>
    </EnvPrefGroupShell>
  );
}
