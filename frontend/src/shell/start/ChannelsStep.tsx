import { useState } from "react";
import type { ListedTemplate } from "./createChannelRules";
import { Choice } from "./Choice";
import {
  channelsCount,
  clashOf,
  madeChannels,
  namesProblem,
  type ExistingChannel,
  type MultiChoice,
} from "./multiChannelRules";

interface Props {
  template: ListedTemplate;
  choice: MultiChoice;
  onChange(choice: MultiChoice): void;
  /** The owner's channels, which a made channel may add to. */
  existing: readonly ExistingChannel[];
  onBack(): void;
  onCancel(): void;
  onContinue(): void;
}

/** What stops the channels step from going on, if anything. */
export function channelsStepProblem(
  template: ListedTemplate,
  choice: MultiChoice,
  existing: readonly ExistingChannel[],
): string | null {
  const channels = template.pattern?.channels ?? [];
  const made = madeChannels(channels, choice);
  if (made.length === 0) return "Every channel was left out, so nothing would be made.";
  if (choice.mode !== "separate") return null;
  const named = namesProblem(made.map((c) => c.name));
  if (named !== null) return named;
  if (!channels.some((c) => c.home)) return null;
  const open = made.find((c) => clashOf(c.name, existing) !== null && choice.use[c.id] === undefined);
  return open === undefined
    ? null
    : `Choose what to do about ${open.name}: change the name, or use the channel you already have.`;
}

/** "Channels it makes": the channels of a several-channel template, their names and how they are made. */
export function ChannelsStep({ template, choice, onChange, existing, onBack, onCancel, onContinue }: Props) {
  const channels = template.pattern?.channels ?? [];
  const links = template.pattern?.links ?? [];
  const home = channels.some((c) => c.home);
  const [renaming, setRenaming] = useState<string[]>([]);
  const made = madeChannels(channels, choice);
  const nameOf = (id: string) => made.find((c) => c.id === id)?.name ?? channels.find((c) => c.id === id)?.name ?? id;
  const problem = channelsStepProblem(template, choice, existing);
  const set = (more: Partial<MultiChoice>) => onChange({ ...choice, ...more });
  const leavable = home ? [] : (template.tree ?? []).filter((n) => n.kind === "folder" && n.optional && !n.variant);
  const madeLinks = links.filter((l) => made.some((c) => c.id === l.from) && made.some((c) => c.id === l.to));
  const linkList = (
    <ul>
      {madeLinks.map((l) => (
        <li key={`${l.from}>${l.to}`}>
          {nameOf(l.from)} links to {nameOf(l.to)}
        </li>
      ))}
    </ul>
  );

  return (
    <>
      <p className="muted">Create a channel</p>
      <h2 id="create-channel-title">Channels it makes</h2>
      <p>
        {template.name} makes {channelsCount(channels.length)}, so each can be shared with different people.
      </p>
      <ul className="pattern-channels">
        {channels.map((c) => {
          const declined = choice.declined.includes(c.id);
          const name = choice.names[c.id] ?? c.name;
          const clash = !declined && home && choice.mode === "separate" ? clashOf(name, existing) : null;
          const used = choice.use[c.id] !== undefined;
          const editing = !home || renaming.includes(c.id);
          return (
            <li key={c.id}>
              {editing ? (
                <label>
                  Name of {c.name}
                  <input
                    value={name}
                    maxLength={120}
                    disabled={declined}
                    onChange={(e) => {
                      const { [c.id]: _, ...use } = choice.use;
                      set({ names: { ...choice.names, [c.id]: e.target.value }, use });
                    }}
                  />
                </label>
              ) : (
                <p>
                  {name}{" "}
                  <button type="button" className="link" onClick={() => setRenaming((r) => [...r, c.id])}>
                    Rename
                  </button>
                </p>
              )}
              {c.summary ? <span className="muted hint">{c.summary}</span> : null}
              {c.optional && !c.home ? (
                <label className="choice">
                  <input
                    type="checkbox"
                    checked={!declined}
                    onChange={(e) =>
                      set({
                        declined: e.target.checked
                          ? choice.declined.filter((id) => id !== c.id)
                          : [...choice.declined, c.id],
                      })
                    }
                  />
                  <span>Make this one</span>
                </label>
              ) : null}
              {clash !== null && !used ? (
                <p>
                  There is already a channel called {clash.name}.{" "}
                  <button type="button" className="link" onClick={() => setRenaming((r) => [...r, c.id])}>
                    Change the name
                  </button>{" "}
                  <button
                    type="button"
                    className="link"
                    onClick={() => set({ use: { ...choice.use, [c.id]: clash.id } })}
                  >
                    Use {clash.name}
                  </button>
                </p>
              ) : null}
              {clash !== null && used ? (
                <p className="muted hint">
                  Adds to the existing channel {clash.name}: only what it is missing, and nothing it has is changed.
                </p>
              ) : null}
            </li>
          );
        })}
      </ul>
      {madeLinks.length > 0 ? (
        home ? (
          <details>
            <summary>
              Notes in one can link to notes in another{" "}
              {madeLinks.length === 1 ? "(1 link)" : `(${madeLinks.length} links)`}
            </summary>
            {linkList}
          </details>
        ) : (
          <section aria-label="Notes in one can link to notes in another">
            <h3>Notes in one can link to notes in another</h3>
            {linkList}
          </section>
        )
      ) : null}
      {leavable.length > 0 ? (
        <fieldset>
          <legend>Folders you can leave out</legend>
          {leavable.map((f) => (
            <label key={f.name} className="choice">
              <input
                type="checkbox"
                checked={!choice.leaveOut.includes(f.name)}
                onChange={(e) =>
                  set({
                    leaveOut: e.target.checked
                      ? choice.leaveOut.filter((n) => n !== f.name)
                      : [...choice.leaveOut, f.name],
                  })
                }
              />
              <span>
                {f.name}
                <span className="muted hint">Optional. Untick it if you do not need it.</span>
              </span>
            </label>
          ))}
        </fieldset>
      ) : null}
      <fieldset>
        <legend>How to make it</legend>
        <Choice
          name="make-mode"
          checked={choice.mode === "separate"}
          onChoose={() => set({ mode: "separate" })}
          label={made.length === 1 ? "Make 1 separate channel" : `Make ${made.length} separate channels`}
          hint="Share each one with different people. Notes can still link between them."
        />
        <Choice
          name="make-mode"
          checked={choice.mode === "one"}
          onChoose={() => set({ mode: "one" })}
          label="Make one channel with all the folders inside"
          hint="Everything in one place, shared the same way."
        />
      </fieldset>
      {problem !== null ? <p role="alert">{problem}</p> : null}
      <div className="actions">
        <button type="button" onClick={onBack}>
          Back
        </button>
        <button type="button" onClick={onCancel}>
          Cancel
        </button>
        <button type="button" className="primary" disabled={problem !== null} onClick={onContinue}>
          Continue
        </button>
      </div>
    </>
  );
}
