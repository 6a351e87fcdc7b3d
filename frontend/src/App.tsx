// The application frame: the workspace inside the shell frame, with the
// layers that sit beside it.
//
// Still to mount here as their features land: the model-pack seeding gate
// (the workspace renders only while it does not block), the toast host and
// the update confirmation dialog fed by the launch update check.
import { WorkspaceShellFrame } from './components/WorkspaceShellFrame';
import { useFirstFramePaintMark } from './hooks/useFirstFramePaintMark';

export function App() {
  useFirstFramePaintMark();
  return <WorkspaceShellFrame />;
}
