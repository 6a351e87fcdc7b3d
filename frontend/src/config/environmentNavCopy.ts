// What the settings panel's navigation shows for each page, and the path
// texts ("环境 → …") other screens use to point the user there.
import type { EnvironmentPanelSection } from './environmentPanelNav';

export interface EnvironmentNavCopy {
  label: string;
  description: string;
  path: string;
}

export const ENVIRONMENT_PANEL_TITLE = '设置';
/** The panel's name inside path texts. */
export const ENVIRONMENT_PATH_ROOT = '环境';

function copy(label: string, description: string): EnvironmentNavCopy {
  return { label, description, path: `${ENVIRONMENT_PATH_ROOT} → ${label}` };
}

export const ENVIRONMENT_NAV_COPY: Readonly<Record<EnvironmentPanelSection, EnvironmentNavCopy>> = {
  'local-asr': copy('本机 ASR', '侧车、模型与诊断'),
  'online-stt': copy('在线 STT', '厂商与 API 密钥'),
  llm: copy('LLM 配置', '云端或本机 Ollama'),
  preferences: copy('偏好设置', '外观与转写编辑体验'),
  shortcuts: copy('快捷键', '编辑器键盘操作'),
  profile: copy('配置迁移', '导入 / 导出偏好'),
  quality: copy('质量评测', '字错率 / 发版门禁'),
  about: copy('关于', '版本与第三方许可'),
};

export function environmentPathText(section: EnvironmentPanelSection): string {
  return ENVIRONMENT_NAV_COPY[section].path;
}
