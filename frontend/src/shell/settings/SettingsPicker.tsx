import { useId, useRef, useState } from "react";
import type { PickerChoice } from "./settingsPickers";

/**
 * A picker of the settings window: shown with two or more choices, a button that toggles the list;
 * each choice shows its label in bold and its sub line, the current one marked. Escape closes the
 * list and returns focus to the button.
 */
export function SettingsPicker(props: {
  kind: "workspace" | "channel";
  choices: PickerChoice[];
  onPick(choice: PickerChoice): void;
}) {
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const listId = useId();
  if (props.choices.length < 2) return null;
  return (
    <div
      className="settings-picker"
      onKeyDown={(e) => {
        if (e.key !== "Escape" || !open) return;
        e.preventDefault();
        e.stopPropagation();
        setOpen(false);
        button.current?.focus();
      }}
    >
      <button
        ref={button}
        type="button"
        className="link-button"
        aria-expanded={open}
        aria-controls={listId}
        onClick={() => setOpen((o) => !o)}
      >
        {props.kind === "workspace" ? "Change workspace" : "Change channel"}
      </button>
      {open ? (
        <ul id={listId} className="settings-picker-list">
          {props.choices.map((c) => (
            <li key={c.id}>
              <button
                type="button"
                aria-current={c.current || undefined}
                onClick={() => {
                  setOpen(false);
                  props.onPick(c);
                }}
              >
                <strong>{c.label}</strong>
                <span className="settings-hint">{c.sub}</span>
              </button>
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}
