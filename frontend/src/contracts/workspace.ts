// What the welcome and hub views reach of the workspace beyond its
// controller record: the navigation store, the recent files, and the moves
// between the welcome pages and the project library.
import type { StoreApi } from 'zustand/vanilla';
import type { RecentFilesStore } from '../stores/recentFilesStore';
import type { GlossaryWorkspaceId, WelcomePageId, WorkspaceNavState } from '../stores/workspaceNavStore';

export interface WorkspaceNavigation {
  nav: StoreApi<WorkspaceNavState>;
  recent: RecentFilesStore;
  /** Leaves the project for a welcome page, which shows once the project is closed. */
  leaveProjectForWelcomePage(page: WelcomePageId, glossaryWorkspace?: GlossaryWorkspaceId): Promise<boolean>;
  /** The sidebar's "主页": the library with the "所有" tab. */
  goProjectsLibrary(): Promise<void>;
}
