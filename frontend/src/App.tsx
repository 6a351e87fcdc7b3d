// The application frame: the workspace, with the toast host beside it.
//
// Still to mount here as their features land: the model-pack seeding gate
// (the workspace renders only while it does not block) and the update
// confirmation dialog fed by the launch update check.
import { EditorScreen } from './components/editor/EditorScreen';
import { CorrectionLearnDialogHost } from './components/glossary/CorrectionLearnDialogHost';
import { GlossaryPage } from './components/glossary/GlossaryPage';
import { ContentBundleDialogs } from './components/project/ContentBundleDialogs';
import type { WorkspaceSlots } from './components/welcome/workspaceSlots';
import { ProjectPanel } from './components/workspace/ProjectPanel';
import { ToastHost } from './components/ui/ToastHost';
import { useFirstFramePaintMark } from './hooks/useFirstFramePaintMark';

const SLOTS: WorkspaceSlots = {
  editorView: (controller) => <EditorScreen controller={controller} />,
  glossaryPage: (controller, workspace) => <GlossaryPage busy={controller.busy} workspaceId={workspace} />,
  importBundle: (controller) => controller.contentBundles.importProjectBundle(),
  dialogs: (controller) => (
    <>
      <ContentBundleDialogs controller={controller} />
      <CorrectionLearnDialogHost busy={controller.busy} setError={controller.setError} />
    </>
  ),
};

export function App() {
  useFirstFramePaintMark();
  return (
    <>
      <ProjectPanel slots={SLOTS} />
      <ToastHost />
    </>
  );
}
