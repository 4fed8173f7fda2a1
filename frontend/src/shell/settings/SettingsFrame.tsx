/**
 * `SettingsFrame`: a settings page shown outside the settings window gets a header of its own
 * (the eyebrow, the title as the level-one heading and a close button) and Escape closes it.
 * Inside the window, which has its own header, the frame renders only its content.
 */
import { createContext, useContext, type ReactNode } from "react";

/** True below the settings window; the window provides it around its pages. */
export const InsideSettingsWindow = createContext(false);

export function SettingsFrame(props: {
  label: string;
  eyebrow: string;
  title: string;
  onClose(): void;
  children: ReactNode;
}) {
  const inside = useContext(InsideSettingsWindow);
  if (inside) return <>{props.children}</>;
  return (
    <section
      className="settings-frame"
      aria-label={props.label}
      onKeyDown={(e) => {
        if (e.key !== "Escape" || e.defaultPrevented) return;
        e.preventDefault();
        props.onClose();
      }}
    >
      <header className="settings-frame-head">
        <div>
          <p className="settings-crumb">{props.eyebrow}</p>
          <h1>{props.title}</h1>
        </div>
        <button type="button" aria-label="Close settings" title="Close (Esc)" onClick={props.onClose}>
          ✕
        </button>
      </header>
      {props.children}
    </section>
  );
}
