/** One setting of a computer page: its heading, the hint under it and its control. */
import type { ReactNode } from "react";

export function Setting(props: { id: string; title: string; hint: ReactNode; children?: ReactNode }) {
  return (
    <section className="settings-section" aria-labelledby={`${props.id}-heading`}>
      <h3 id={`${props.id}-heading`}>{props.title}</h3>
      <p className="settings-hint">{props.hint}</p>
      {props.children}
    </section>
  );
}
