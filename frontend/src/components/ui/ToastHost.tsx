// The one toast at the bottom centre. It never takes the clicks meant for
// what lies under it (the transcript's bottom rows): only its own buttons
// take the pointer, the close button and the action, if any.
import { IconX } from '@tabler/icons-react';
import { useStore } from 'zustand';
import { upsertCspScopeRules } from '../../utils/cspNonceStyleRegistry';
import { dismissToast, runToastAction, toastStore } from '../../services/ui/toast';

export function ToastHost() {
  const item = useStore(toastStore, (s) => s.current);
  return (
    <div className="toast-host" aria-live="off">
      {item ? (
        <div
          key={item.id}
          className={`toast toast--${item.variant}${item.exiting ? ' toast--exiting' : ''}`}
          role={item.variant === 'error' ? 'alert' : 'status'}
          aria-live={item.variant === 'error' ? 'assertive' : 'polite'}
          data-toast-id={item.id}
        >
          <span className="toast__message">{item.message}</span>
          {item.actionLabel ? (
            <button type="button" className="toast__action" onClick={() => runToastAction(item.id)}>
              {item.actionLabel}
            </button>
          ) : null}
          <button type="button" className="toast__close" aria-label="关闭" title="关闭" onClick={() => dismissToast(item.id)}>
            <IconX size={14} aria-hidden />
          </button>
        </div>
      ) : null}
    </div>
  );
}

/** While the editor's status footer shows, toasts sit above it. */
export function setToastFooterInset(footerVisible: boolean): void {
  const value = footerVisible
    ? 'calc(env(safe-area-inset-bottom, 0px) + 30px + 1rem)'
    : 'calc(env(safe-area-inset-bottom, 0px) + 1.25rem)';
  upsertCspScopeRules('toast-bottom-inset', `:root{--velto-toast-bottom:${value}}`);
}
