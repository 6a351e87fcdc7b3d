// "偏好设置": appearance, the transcript font, the display preferences shared
// with the editor, and the media folder.
import { useStore } from 'zustand';
import { editorDisplayPrefsPortStore } from '../../services/ui/editorDisplayPrefsPort';
import { EnvAppearanceSections } from './EnvAppearanceSections';
import { EnvEditorDisplaySection } from './EnvEditorDisplaySection';
import { EnvLibraryLocationSection } from './EnvLibraryLocationSection';
import { EnvTranscriptFontSection } from './EnvTranscriptFontSection';

export function EnvPreferencesPanel() {
  const port = useStore(editorDisplayPrefsPortStore, (s) => s.port);
  return (
    <>
      <EnvAppearanceSections />
      <EnvTranscriptFontSection />
      {port ? <EnvEditorDisplaySection port={port} /> : null}
      <EnvLibraryLocationSection />
    </>
  );
}
