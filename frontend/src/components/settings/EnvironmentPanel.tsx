// The settings panel "设置": a navigation column of eight pages and the
// selected page beside it. Other screens open it on a given section through
// the three focus counters; only the selected page is mounted.
import { useControllerState } from '../../hooks/useControllerState';
import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import { flushSync } from 'react-dom';
import { useStore } from 'zustand';
import { ENVIRONMENT_NAV_COPY, ENVIRONMENT_PANEL_TITLE } from '../../config/environmentNavCopy';
import type { ProjectControllerApi } from '../../contracts/projectController';
import { environmentPanelStore } from '../../stores/environmentPanelStore';
import {
  DEFAULT_ENVIRONMENT_PANEL_SECTION,
  NO_ENVIRONMENT_FOCUS,
  resolveEnvironmentFocusSection,
  type EnvironmentFocusCounters,
  type EnvironmentPanelSection,
} from '../../config/environmentPanelNav';
import { FloatingPanelTemplate } from '../ui/FloatingPanelTemplate';
import { EnvironmentPanelNav } from './EnvironmentPanelNav';
import { ENVIRONMENT_SECTION_ANCHOR_ATTRIBUTE, type EnvironmentPageContext, type EnvironmentPageSlots } from './environmentPageSlots';

export const ENVIRONMENT_PANEL_ID = 'environment-v3';
/** Below this content width the navigation and the page padding narrow. */
export const ENVIRONMENT_COMPACT_WIDTH_PX = 720;

export interface EnvironmentPanelProps {
  onClose: () => void;
  pages: EnvironmentPageSlots;
  focus?: EnvironmentFocusCounters;
  controller?: ProjectControllerApi | null;
}

function PlaceholderPage({ section }: { section: EnvironmentPanelSection }) {
  const copy = ENVIRONMENT_NAV_COPY[section];
  return (
    <div className="env-page__placeholder" data-env-placeholder={section}>
      <h3 className="env-page__heading">{copy.label}</h3>
      <p className="env-page__note">此页的设置尚未在本版本中提供。</p>
    </div>
  );
}

/** The page whose counter is set wins; without a request the last page stays. */
function useFocusedSection(focus: EnvironmentFocusCounters, select: (s: EnvironmentPanelSection) => void, contentRef: RefObject<HTMLElement | null>) {
  const key = `${focus.localAsr}|${focus.onlineStt}|${focus.llm}`;
  const latest = useRef(select);
  latest.current = select;
  useEffect(() => {
    const section = resolveEnvironmentFocusSection(focus);
    if (!section) return undefined;
    latest.current(section);
    const content = contentRef.current;
    if (section === 'local-asr' || !content) return undefined;
    const frame = requestAnimationFrame(() => {
      const anchor = content.querySelector(`[${ENVIRONMENT_SECTION_ANCHOR_ATTRIBUTE}="${section}"]`);
      anchor?.scrollIntoView?.({ block: section === 'llm' ? 'start' : 'nearest' });
    });
    return () => cancelAnimationFrame(frame);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
}

function useCompactLayout(ref: RefObject<HTMLElement | null>): boolean {
  const [compact, setCompact] = useState(false);
  const shown = useRef(compact);
  shown.current = compact;
  useEffect(() => {
    const el = ref.current;
    if (!el) return undefined;
    const decide = (width: number) => width > 0 && width < ENVIRONMENT_COMPACT_WIDTH_PX;
    if (typeof ResizeObserver !== 'function') {
      setCompact(decide(el.clientWidth));
      return undefined;
    }
    // The observer reports with the first frame's own layout, so mounting
    // reads none; a change is applied before that frame paints.
    const ro = new ResizeObserver((entries) => {
      const entry = entries[entries.length - 1];
      const next = entry ? decide(entry.contentRect.width) : shown.current;
      if (next !== shown.current) flushSync(() => setCompact(next));
    });
    ro.observe(el);
    return () => ro.disconnect();
  }, [ref]);
  return compact;
}

/** Outside a workspace nothing is busy. */
const NO_WORKSPACE = { subscribe: () => () => undefined, busy: false };

export function EnvironmentPanel({ onClose, pages, focus = NO_ENVIRONMENT_FOCUS, controller = null }: EnvironmentPanelProps) {
  const [section, setSection] = useState<EnvironmentPanelSection>(DEFAULT_ENVIRONMENT_PANEL_SECTION);
  // Refs, not state: a ref set on mount would otherwise render the whole panel a second time.
  const root = useRef<HTMLDivElement | null>(null);
  const content = useRef<HTMLDivElement | null>(null);
  const settingsEpoch = useStore(environmentPanelStore, (s) => s.settingsEpoch);
  const compact = useCompactLayout(root);
  const busy = useControllerState(controller ?? NO_WORKSPACE, (c) => c.busy);
  useFocusedSection(focus, setSection, content);

  const goToSection = useCallback((s: EnvironmentPanelSection) => {
    setSection(s);
  }, []);
  // A fresh page starts at the top by itself; scrolling it there would read layout.
  const shownSection = useRef(section);
  useEffect(() => {
    if (shownSection.current === section) return;
    shownSection.current = section;
    content.current?.scrollTo?.({ top: 0 });
  }, [section]);

  const ctx: EnvironmentPageContext = {
    section,
    compact,
    settingsEpoch,
    focus,
    controller,
    busy,
    goToSection,
    closePanel: onClose,
  };
  const slot = pages[section];

  return (
    <FloatingPanelTemplate id={ENVIRONMENT_PANEL_ID} title={ENVIRONMENT_PANEL_TITLE} preset="environment" onClose={onClose} autoHeight={false} className="env-panel">
      <div ref={root} className={`env-layout${compact ? ' env-layout--compact' : ''}`} data-compact={compact ? '1' : '0'}>
        <EnvironmentPanelNav active={section} onSelect={goToSection} pages={pages} />
        <div ref={content} className="env-content" role="region" aria-label={ENVIRONMENT_NAV_COPY[section].label} data-env-page={section}>
          <div className="env-page" key={`${section}:${settingsEpoch}`}>
            {slot ? slot.render(ctx) : <PlaceholderPage section={section} />}
          </div>
        </div>
      </div>
    </FloatingPanelTemplate>
  );
}
