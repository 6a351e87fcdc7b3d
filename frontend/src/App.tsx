// The application frame: the workspace, with the toast host beside it.
//
// Still to mount here as their features land: the model-pack seeding gate
// (the workspace renders only while it does not block) and the update
// confirmation dialog fed by the launch update check.
import { EditorScreen } from './components/editor/EditorScreen';
import type { WorkspaceSlots } from './components/welcome/workspaceSlots';
import { ProjectPanel } from './components/workspace/ProjectPanel';
import { PageFileDialogHost } from './components/ui/PageFileDialogHost';
import { ToastHost } from './components/ui/ToastHost';
import { useFirstFramePaintMark } from './hooks/useFirstFramePaintMark';

const SLOTS: WorkspaceSlots = {
  editorView: (controller) => <EditorScreen controller={controller} />,
};

export function App() {
  useFirstFramePaintMark();
  return (
    <>
      <ProjectPanel slots={SLOTS} />
      <PageFileDialogHost />
      <ToastHost />
    </>
  );
}
