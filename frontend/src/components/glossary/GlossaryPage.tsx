// The glossary page of the home screen: the vocabulary, the correction
// memory and the lexicon bundles, one shown at a time.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { GlossaryWorkspaceId } from '../../stores/workspaceNavStore';
import { GlossaryBundleWorkspace } from './GlossaryBundleWorkspace';
import { GlossaryCorrectionMemorySection } from './GlossaryCorrectionMemorySection';
import { GlossaryTermManagementSection } from './GlossaryTermManagementSection';
import { useGlossaryPageCompactFromElement } from './glossaryPieces';
import { useCorrectionMemoryController } from './useCorrectionMemoryController';
import { useGlossaryController } from './useGlossaryController';
import { useGlossaryMineController } from './useGlossaryMineController';
import { useLexiconBundleController } from './useLexiconBundleController';

export function useGlossaryPageController(busy: boolean, workspaceId: GlossaryWorkspaceId) {
  const glossary = useGlossaryController();
  const memory = useCorrectionMemoryController();
  const [bulkAddOpen, setBulkAddOpen] = useState(false);
  const reloadGlossary = glossary.refresh;
  const reloadMemory = memory.refresh;
  const mine = useGlossaryMineController({ onGlossaryChanged: useCallback(() => reloadGlossary(), [reloadGlossary]) });
  const reloadMine = mine.refresh;
  const bundle = useLexiconBundleController({
    onImported: useCallback(async () => {
      await Promise.all([reloadGlossary(), reloadMemory(), reloadMine()]);
    }, [reloadGlossary, reloadMemory, reloadMine]),
  });

  // Another workspace starts with both editors and the bulk-add dialog closed.
  const { closeEditor: closeTermEditor } = glossary;
  const { closeEditor: closeMemoryEditor } = memory;
  useEffect(() => {
    closeTermEditor();
    closeMemoryEditor();
    setBulkAddOpen(false);
  }, [workspaceId, closeTermEditor, closeMemoryEditor]);

  const disabled = busy || glossary.busy || memory.busy || mine.busy || bundle.busy;
  return { glossary, memory, mine, bundle, bulkAddOpen, setBulkAddOpen, disabled };
}

export function GlossaryPage({ busy, workspaceId }: { busy: boolean; workspaceId: GlossaryWorkspaceId }) {
  const page = useGlossaryPageController(busy, workspaceId);
  const root = useRef<HTMLDivElement | null>(null);
  const compact = useGlossaryPageCompactFromElement(root);
  return (
    <div ref={root} className={`glossary-page${compact ? ' glossary-page--compact' : ''}`}>
      {workspaceId === 'vocabulary' ? (
        <GlossaryTermManagementSection
          g={page.glossary}
          mine={page.mine}
          disabled={page.disabled}
          compact={compact}
          bulkAddOpen={page.bulkAddOpen}
          setBulkAddOpen={page.setBulkAddOpen}
        />
      ) : workspaceId === 'correction' ? (
        <GlossaryCorrectionMemorySection m={page.memory} disabled={page.disabled} compact={compact} />
      ) : (
        <GlossaryBundleWorkspace b={page.bundle} disabled={page.disabled} />
      )}
    </div>
  );
}
