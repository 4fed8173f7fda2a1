import type { ReactNode } from "react";

interface Props {
  /** The radio group's name. */
  name: string;
  checked: boolean;
  onChoose(): void;
  label: ReactNode;
  /** The line under the label, shown muted. */
  hint: ReactNode;
  value?: string;
  disabled?: boolean;
}

/** One radio choice of a start dialog: its label with a muted hint line under it, the whole row clickable. */
export function Choice({ name, checked, onChoose, label, hint, value, disabled }: Props) {
  return (
    <label className="choice">
      <input type="radio" name={name} value={value} checked={checked} disabled={disabled} onChange={onChoose} />
      <span>
        {label}
        <span className="muted hint">{hint}</span>
      </span>
    </label>
  );
}
