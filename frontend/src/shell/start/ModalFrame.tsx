import { useEffect, useRef, type ReactNode, type RefObject } from "react";
import { keepTabIn } from "../keys/focusTrap";

const FOCUSABLE = 'button:not([disabled]), input:not([disabled]), select, textarea, a[href], [tabindex="0"]';

interface Props {
  titleId: string;
  className?: string;
  backdropClassName?: string;
  /** Escape, the backdrop and "✕" call it, unless `busy`. */
  onClose(): void;
  /** Escape calls it in place of `onClose` where Escape steps back. */
  onEscape?(): void;
  busy?: boolean;
  children: ReactNode;
}

/**
 * A modal of the start screen's dialogs: focus goes to the control marked `data-first-focus` (the
 * field the dialog asks for), else the checked radio, else the first control, and stays inside
 * with Tab and Shift+Tab; Escape, a click on the backdrop and "✕" close it; focus goes
 * back where it was when it closes.
 */
export function ModalFrame({
  titleId,
  className = "",
  backdropClassName = "",
  onClose,
  onEscape,
  busy = false,
  children,
}: Props) {
  const box = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;
  const escape = useRef(onEscape ?? onClose);
  escape.current = onEscape ?? onClose;

  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    const root = box.current;
    const controls = [...(root?.querySelectorAll<HTMLElement>(FOCUSABLE) ?? [])];
    const first =
      root?.querySelector<HTMLElement>("[data-first-focus]") ??
      root?.querySelector<HTMLElement>('input[type="radio"]:checked') ??
      controls.find((c) => !c.classList.contains("dialog-close")) ??
      controls[0];
    first?.focus();
    return () => before?.focus?.();
  }, []);

  // A button disabled while its action ran loses focus to the page: focus comes back inside, so
  // Tab and Escape still reach the dialog.
  useEffect(() => {
    const root = box.current;
    if (busy || root === null) return;
    const at = document.activeElement as HTMLElement | null;
    if (at !== null && at !== document.body && !(at as HTMLButtonElement).disabled) return;
    const controls = [...root.querySelectorAll<HTMLElement>(FOCUSABLE)];
    (controls.find((c) => !c.classList.contains("dialog-close")) ?? controls[0])?.focus();
  }, [busy]);

  const onKeyDown = (event: React.KeyboardEvent) => {
    if (event.key === "Escape") {
      event.stopPropagation();
      if (!busy) escape.current();
      return;
    }
    keepTabIn(event, box.current);
  };

  return (
    <div
      className={`modal-backdrop ${backdropClassName}`}
      onMouseDown={(event) => event.target === event.currentTarget && !busy && close.current()}
    >
      <div
        ref={box}
        className={`modal start-dialog ${className}`}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        onKeyDown={onKeyDown}
      >
        <button type="button" className="dialog-close" aria-label="Close" disabled={busy} onClick={onClose}>
          ✕
        </button>
        {children}
      </div>
    </div>
  );
}

/** Moves focus to the first control inside `box` (else its heading) whenever `view` changes, so a dialog's new view is reached by keyboard. */
export function useFocusFirst(box: RefObject<HTMLElement | null>, view: unknown) {
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    const controls = [...(box.current?.querySelectorAll<HTMLElement>(FOCUSABLE) ?? [])];
    const heading = box.current?.querySelector<HTMLElement>("h2") ?? null;
    // With no control ready yet (a run just started), the view's heading takes focus.
    if (heading !== null && !heading.hasAttribute("tabindex")) heading.tabIndex = -1;
    (controls.find((c) => !c.classList.contains("dialog-close")) ?? heading)?.focus();
  }, [box, view]);
}
