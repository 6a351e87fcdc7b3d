// How a page body mounts into the settings panel. The panel fills five pages
// itself; the engine pages (local ASR, online speech, language model) come
// from their features through the same map.
import type { ReactNode } from 'react';
import type { ProjectControllerApi } from '../../contracts/projectController';
import type { EnvStatusTone } from '../../services/ui/envStatusTokens';
import type { EnvironmentFocusCounters, EnvironmentPanelSection } from '../../config/environmentPanelNav';

export interface EnvironmentPageContext {
  section: EnvironmentPanelSection;
  /** The panel's content is narrower than 720 px. */
  compact: boolean;
  /** Rises when stored settings changed elsewhere (a saved online page, an imported profile). */
  settingsEpoch: number;
  focus: EnvironmentFocusCounters;
  /** The workspace, when the panel is opened from one. */
  controller: ProjectControllerApi | null;
  busy: boolean;
  goToSection: (section: EnvironmentPanelSection) => void;
  closePanel: () => void;
}

export interface EnvironmentPageSlot {
  render: (ctx: EnvironmentPageContext) => ReactNode;
  /**
   * The navigation dot's tone (local ASR, online speech, language model). A
   * hook: it is called on every render of the navigation, so the map of
   * slots must not change while the panel is open.
   */
  useStatusTone?: () => EnvStatusTone;
}

export type EnvironmentPageSlots = Partial<Record<EnvironmentPanelSection, EnvironmentPageSlot>>;

/** The sections whose navigation entry carries a status dot. */
export const ENVIRONMENT_STATUS_SECTIONS: readonly EnvironmentPanelSection[] = ['local-asr', 'online-stt', 'llm'];

/** Scroll targets inside a page that a focus request brings into view. */
export const ENVIRONMENT_SECTION_ANCHOR_ATTRIBUTE = 'data-env-section-anchor';
