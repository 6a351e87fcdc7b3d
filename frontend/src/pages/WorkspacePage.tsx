// The workspace page: builds the workspace and its controller record once,
// and hands both to the panel that shows them.
import { ProjectPanel, type ProjectPanelProps } from '../components/workspace/ProjectPanel';
import { useProjectController } from './useProjectController';

export function WorkspacePage({ slots }: Pick<ProjectPanelProps, 'slots'>) {
  const { workspace, controller } = useProjectController();
  return <ProjectPanel workspace={workspace} controller={controller} slots={slots} />;
}
