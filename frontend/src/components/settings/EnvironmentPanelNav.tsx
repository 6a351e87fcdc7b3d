// The settings navigation: one entry per page with icon, label and
// description; "关于" pinned to the bottom; status dots for the engine pages.
import { ENVIRONMENT_NAV_COPY } from '../../config/environmentNavCopy';
import type { ProductMaskIconName } from '../ui/productIcons';
import { ProductMaskIcon } from '../ui/ProductMaskIcon';
import { envStatusToneClass, type EnvStatusTone } from '../../services/ui/envStatusTokens';
import { ENVIRONMENT_PANEL_SECTIONS, type EnvironmentPanelSection } from '../../config/environmentPanelNav';
import { ENVIRONMENT_STATUS_SECTIONS, type EnvironmentPageSlots } from './environmentPageSlots';

const SECTION_ICONS: Readonly<Record<EnvironmentPanelSection, ProductMaskIconName>> = {
  'local-asr': 'settingsLocalAsr',
  'online-stt': 'settingsOnlineStt',
  llm: 'settingsLlm',
  preferences: 'settingsPreferences',
  shortcuts: 'settingsShortcuts',
  profile: 'settingsProfile',
  quality: 'settingsQuality',
  about: 'settingsAbout',
};

const idleTone = (): EnvStatusTone => 'idle';

export interface EnvironmentPanelNavProps {
  active: EnvironmentPanelSection;
  onSelect: (section: EnvironmentPanelSection) => void;
  pages: EnvironmentPageSlots;
}

export function EnvironmentPanelNav({ active, onSelect, pages }: EnvironmentPanelNavProps) {
  // Called in a fixed order every render (the slot map is constant while open).
  const tones = new Map<EnvironmentPanelSection, EnvStatusTone>();
  for (const s of ENVIRONMENT_STATUS_SECTIONS) tones.set(s, (pages[s]?.useStatusTone ?? idleTone)());
  const main = ENVIRONMENT_PANEL_SECTIONS.filter((s) => s !== 'about');
  const entry = (s: EnvironmentPanelSection) => {
    const copy = ENVIRONMENT_NAV_COPY[s];
    const tone = tones.get(s);
    return (
      <button
        key={s}
        type="button"
        className={`env-nav__item${s === active ? ' env-nav__item--active' : ''}`}
        aria-current={s === active ? 'page' : undefined}
        data-env-section={s}
        onClick={() => onSelect(s)}
      >
        <ProductMaskIcon name={SECTION_ICONS[s]} size={18} className="env-nav__icon" />
        <span className="env-nav__text">
          <span className="env-nav__label">{copy.label}</span>
          <span className="env-nav__description">{copy.description}</span>
        </span>
        {tone ? <span className={envStatusToneClass('status-dot', tone)} data-tone={tone} aria-hidden="true" /> : null}
      </button>
    );
  };
  return (
    <nav className="env-nav" aria-label="设置分区">
      <div className="env-nav__main">{main.map(entry)}</div>
      <div className="env-nav__bottom">{entry('about')}</div>
    </nav>
  );
}
