/**
 * The small widgets every settings page and dialog shares: switch, spinner, tick, busy button,
 * confirm dialog, menu select and swatch row.
 */
import { useEffect, useId, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { listKeyStep } from "../../sync/channelPlaces";
import { busyTimings, menuSelectPlacement } from "./widgetLogic";
import { keepTabIn } from "../keys/focusTrap";

/** A checkbox drawn as a track and knob; `busy` marks it busy and ignores changes. */
export function Switch(props: {
  checked: boolean;
  onChange(checked: boolean): void;
  label: string;
  busy?: boolean;
  disabled?: boolean;
  title?: string;
}) {
  return (
    <label className="switch" title={props.title}>
      <input
        type="checkbox"
        role="switch"
        checked={props.checked}
        disabled={props.disabled}
        aria-busy={props.busy || undefined}
        onChange={(e) => {
          if (!props.busy) props.onChange(e.target.checked);
        }}
      />
      <span className="switch-track" aria-hidden="true">
        <span className="switch-knob" />
      </span>
      <span className="switch-label">{props.label}</span>
    </label>
  );
}

type SpinnerTone = "inherit" | "accent" | "on-accent" | "neutral";

export function Spinner({ size = "sm", tone = "inherit" }: { size?: "xs" | "sm"; tone?: SpinnerTone }) {
  return <span className={`spinner spinner-${size} tone-${tone}`} aria-hidden="true" />;
}

function Checkmark({ size = "sm" }: { size?: "xs" | "sm" }) {
  return (
    <svg className={`checkmark checkmark-${size}`} viewBox="0 0 16 16" aria-hidden="true">
      <path d="M3 8.5l3 3 7-7" fill="none" stroke="currentColor" strokeWidth="2" />
    </svg>
  );
}

type BusyState = "idle" | "pending" | "done" | "error";

/**
 * A button that runs an asynchronous action: a second click while it runs does nothing, the spinner
 * shows after 140 ms, and with `confirm` a success shows a tick for 900 ms. A failure is held here and
 * handed to `onError`, so the caller's own error line shows it.
 */
export function BusyButton(props: {
  action(): Promise<unknown>;
  children: ReactNode;
  confirm?: boolean;
  primary?: boolean;
  replaceLabel?: boolean;
  disabled?: boolean;
  className?: string;
  autoFocus?: boolean;
  ariaLabel?: string;
  onError?(error: unknown): void;
}) {
  const [state, setState] = useState<BusyState>("idle");
  const [spinning, setSpinning] = useState(false);
  const running = useRef(false);
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  useEffect(() => () => timers.current.forEach(clearTimeout), []);
  const later = (ms: number, run: () => void) => timers.current.push(setTimeout(run, ms));
  const click = async () => {
    if (running.current) return;
    running.current = true;
    setState("pending");
    later(busyTimings.spinnerAfterMs, () => running.current && setSpinning(true));
    try {
      await props.action();
      running.current = false;
      setSpinning(false);
      if (props.confirm) {
        setState("done");
        later(busyTimings.doneForMs, () => setState("idle"));
      } else setState("idle");
    } catch (error) {
      running.current = false;
      setSpinning(false);
      setState("error");
      props.onError?.(error);
    }
  };
  const marker = spinning ? (
    <Spinner size="xs" tone={props.primary ? "on-accent" : "inherit"} />
  ) : state === "done" ? (
    <Checkmark size="xs" />
  ) : null;
  const hideLabel = props.replaceLabel && marker !== null;
  return (
    <button
      type="button"
      className={`busy-button${props.primary ? " primary" : ""}${props.className ? ` ${props.className}` : ""}`}
      data-state={state}
      aria-busy={state === "pending" || undefined}
      disabled={props.disabled}
      autoFocus={props.autoFocus}
      aria-label={props.ariaLabel}
      onClick={() => void click()}
    >
      {marker}
      <span className={hideLabel ? "busy-label hidden" : "busy-label"}>{props.children}</span>
    </button>
  );
}

/**
 * An alert dialog with a title, a body and actions. Escape and a backdrop click cancel; Tab cycles
 * inside it; focus starts on the cancel button (the confirm one without it) and returns on closing.
 */
export function ConfirmDialog(props: {
  title: string;
  children?: ReactNode;
  confirmLabel: string;
  onConfirm(): Promise<unknown>;
  onCancel(): void;
  cancelLabel?: string | null;
  tone?: "danger" | "accent";
  why?: string | null;
  disabled?: boolean;
  onError?(error: unknown): void;
}) {
  const box = useRef<HTMLDivElement>(null);
  const cancelLabel = props.cancelLabel === undefined ? "Cancel" : props.cancelLabel;
  useEffect(() => {
    const before = document.activeElement as HTMLElement | null;
    const element = box.current;
    if (element !== null && !element.contains(document.activeElement)) {
      (element.querySelector<HTMLElement>("[data-autofocus]") ?? element).focus();
    }
    return () => {
      if (before !== null && before.isConnected) before.focus();
    };
  }, []);
  return (
    <div
      className="modal-backdrop confirm-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) props.onCancel();
      }}
    >
      <div
        ref={box}
        className={`modal confirm-dialog tone-${props.tone ?? "danger"}`}
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="confirm-title"
        tabIndex={-1}
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.stopPropagation();
            props.onCancel();
          } else {
            keepTabIn(e, box.current);
          }
        }}
      >
        <h2 id="confirm-title">{props.title}</h2>
        <div className="confirm-body">{props.children}</div>
        <div className="confirm-actions">
          {props.why ? <span className="confirm-why">{props.why}</span> : null}
          {cancelLabel !== null ? (
            <button type="button" data-autofocus onClick={props.onCancel}>
              {cancelLabel}
            </button>
          ) : null}
          <span data-autofocus={cancelLabel === null ? "" : undefined} className="confirm-slot">
            <BusyButton
              primary
              className={`tone-${props.tone ?? "danger"}`}
              action={props.onConfirm}
              disabled={props.disabled || Boolean(props.why)}
              onError={props.onError}
            >
              {props.confirmLabel}
            </BusyButton>
          </span>
        </div>
      </div>
    </div>
  );
}

/** One button per colour, pressed when chosen, and a first "–" button that clears when `noneLabel` is given. */
export function SwatchRow(props: {
  colours: { id: string; label: string; value: string }[];
  chosen: string | null;
  onChoose(id: string | null): void;
  noneLabel?: string;
  disabled?: boolean;
}) {
  return (
    <div className="swatch-row">
      {props.noneLabel !== undefined ? (
        <button
          type="button"
          className="swatch swatch-none"
          aria-label={props.noneLabel}
          aria-pressed={props.chosen === null}
          disabled={props.disabled}
          onClick={() => props.onChoose(null)}
        >
          –
        </button>
      ) : null}
      {props.colours.map((c) => (
        <button
          key={c.id}
          type="button"
          className="swatch"
          aria-label={c.label}
          title={c.label}
          aria-pressed={props.chosen === c.id}
          disabled={props.disabled}
          style={{ background: c.value }}
          onClick={() => props.onChoose(c.id)}
        />
      ))}
    </div>
  );
}

/** A section's alert line: a failure's message, or nothing. */
export function ErrorLine({ text }: { text: string | null | undefined }) {
  if (!text) return null;
  return (
    <p className="settings-error" role="alert">
      {text}
    </p>
  );
}

/** One option of a menu select. */
interface MenuOption {
  value: string;
  label: string;
  hint?: string;
}

/**
 * A button showing the current option and a caret; its menu of radio items opens right-aligned
 * below it (above when it does not fit). Arrow keys, Home and End move, Enter or Space choose, Tab
 * and Escape close (Escape refocuses the button); a press outside, a resize or a scroll closes it.
 */
export function MenuSelect(props: {
  label: string;
  value: string;
  options: MenuOption[];
  onChange(value: string): void;
  disabled?: boolean;
}) {
  const [open, setOpen] = useState(false);
  const [place, setPlace] = useState<{ left: number; top: number; maxHeight: number } | null>(null);
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const menuId = useId();
  const current = props.options.find((o) => o.value === props.value);
  const close = (refocus: boolean) => {
    setOpen(false);
    setPlace(null);
    if (refocus) button.current?.focus();
  };

  useLayoutEffect(() => {
    if (!open || button.current === null || menu.current === null) return;
    const rect = button.current.getBoundingClientRect();
    const size = { width: menu.current.offsetWidth, height: menu.current.scrollHeight };
    setPlace(menuSelectPlacement(rect, size, { width: window.innerWidth, height: window.innerHeight }));
  }, [open]);

  // The menu takes focus once placed: a browser does not focus an item while the menu is hidden.
  const placed = place !== null;
  useLayoutEffect(() => {
    if (!open || !placed || menu.current === null) return;
    const items = [...menu.current.querySelectorAll<HTMLElement>("[role='menuitemradio']")];
    (items.find((el) => el.getAttribute("aria-checked") === "true") ?? items[0])?.focus();
  }, [open, placed]);

  useEffect(() => {
    if (!open) return;
    const away = (e: Event) => {
      if (e.type === "mousedown" && menu.current?.contains(e.target as Node)) return;
      if (e.type === "mousedown" && button.current?.contains(e.target as Node)) return;
      close(false);
    };
    window.addEventListener("mousedown", away, true);
    window.addEventListener("resize", away);
    window.addEventListener("scroll", away, true);
    return () => {
      window.removeEventListener("mousedown", away, true);
      window.removeEventListener("resize", away);
      window.removeEventListener("scroll", away, true);
    };
  }, [open]);

  const choose = (value: string) => {
    close(true);
    if (value !== props.value) props.onChange(value);
  };
  const onMenuKey = (e: React.KeyboardEvent<HTMLDivElement>) => {
    const items = [...(menu.current?.querySelectorAll<HTMLElement>("[role='menuitemradio']") ?? [])];
    const at = items.indexOf(document.activeElement as HTMLElement);
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      return close(true);
    }
    if (e.key === "Tab") return close(false);
    if ((e.key === "Enter" || e.key === " ") && at >= 0) {
      e.preventDefault();
      return choose(props.options[at].value);
    }
    const next = listKeyStep(e.key, at, items.length);
    if (next === undefined) return;
    e.preventDefault();
    items[next].focus();
  };

  return (
    <span className="menu-select">
      <button
        ref={button}
        type="button"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        aria-label={`${props.label}: ${current?.label ?? ""}`}
        disabled={props.disabled}
        onClick={() => (open ? close(false) : setOpen(true))}
      >
        {current?.label ?? ""} <span aria-hidden="true">▾</span>
      </button>
      {open ? (
        <div
          ref={menu}
          id={menuId}
          role="menu"
          aria-label={props.label}
          className="menu-select-menu"
          onKeyDown={onMenuKey}
          style={
            place === null
              ? { position: "fixed", visibility: "hidden" }
              : { position: "fixed", left: place.left, top: place.top, maxHeight: place.maxHeight }
          }
        >
          {props.options.map((o) => (
            <div
              key={o.value}
              role="menuitemradio"
              aria-checked={o.value === props.value}
              tabIndex={-1}
              className="menu-select-item"
              onClick={() => choose(o.value)}
            >
              <span className="menu-select-tick" aria-hidden="true">
                {o.value === props.value ? "✓" : ""}
              </span>
              <span>{o.label}</span>
              {o.hint ? <span className="settings-hint">{o.hint}</span> : null}
            </div>
          ))}
        </div>
      ) : null}
    </span>
  );
}
