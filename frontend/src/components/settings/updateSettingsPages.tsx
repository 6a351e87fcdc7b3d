// The About page with its update check.
import type { EnvironmentPageSlots } from './environmentPageSlots';
import { AppUpdateCheckButton } from './AppUpdateCheckButton';
import { EnvAboutPanel } from './EnvAboutPanel';

export const UPDATE_SETTINGS_PAGES: EnvironmentPageSlots = {
  about: { render: () => <EnvAboutPanel updateCheck={(info) => <AppUpdateCheckButton info={info} />} /> },
};
