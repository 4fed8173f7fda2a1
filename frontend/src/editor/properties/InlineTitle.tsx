// The note's name as an editable title at the top of the note; committing a new name renames the
// file, and a name that breaks a rule shows the rule's text and renames nothing. The field is a
// one-row text area in a wrapper that grows with the name, so a long name wraps onto more lines
// instead of being cut off. Its text is only the field's value, never a text node: the title sits
// in the editor's content, whose text must stay the note's body. A name holds no line breaks, so
// pasted ones become spaces and Enter commits.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import type { EditorView } from "@codemirror/view";
import { checkTitle, splitNotePath, renameByTitle, holdTypedTitle, type TitleRenameHost } from "./titleRename";
import { addProperty, firstBodyLine, focusFirstProperty, headerFocus } from "./headerFocus";
import {
  endHoldOnMoveIn,
  holdKeysToo,
  holdSetsAside,
  holdTyping,
  holdingTyping,
  takeTyping,
  tellIfNotTyped,
  typeHeldIntoBody,
  typeHeldIntoTitle,
  type HeldTyping,
} from "./typedAhead";

// Keys typed after Enter are held for a long rewrite of links, but not past this: a rename that
// never answers leaves them to the still open note's body.
const RENAME_HOLD_MS = 30_000;

/** What the title shows and calls. */
export interface InlineTitleProps {
  view: EditorView;
  path: string;
  readOnly: boolean;
  hasBlock: boolean;
  selected: boolean;
  host: TitleRenameHost;
}

/** The inline title. */
export function InlineTitle({ view, path, readOnly, hasBlock, selected, host }: InlineTitleProps) {
  const name = splitNotePath(path).name;
  const [pending, setPending] = useState<string | null>(null);
  const [warning, setWarning] = useState<string | null>(null);
  const input = useRef<HTMLTextAreaElement>(null);
  const addButton = useRef<HTMLButtonElement>(null);
  const shown = pending ?? name;
  const pendingRef = useRef(pending);
  const busy = useRef(false);
  // The typed name went on to the note's next editor (see `handOnTitle`): this title commits nothing.
  const handedOn = useRef(false);
  const typeHeldName = useRef((_element: HTMLTextAreaElement) => {});
  pendingRef.current = pending;

  const focusBody = useCallback(() => {
    view.focus();
    view.dispatch({ selection: { anchor: firstBodyLine(view) } });
  }, [view]);

  // Commits the typed name; answers whether the note kept its name without a problem to show.
  const commit = useCallback(async (): Promise<boolean> => {
    const typed = pendingRef.current;
    if (typed === null || handedOn.current) return true;
    if (busy.current) return false;
    busy.current = true;
    const problem = await renameByTitle(path, typed, host).finally(() => (busy.current = false));
    if (problem) {
      setWarning(problem);
      input.current?.focus();
      return false;
    }
    pendingRef.current = null;
    setPending(null);
    return true;
  }, [host, path]);

  useLayoutEffect(() => {
    headerFocus(view).focusTitle = (select) => {
      const element = input.current;
      if (!element) return false;
      element.focus();
      if (select) element.select();
      if (document.activeElement === element) typeHeldName.current(element);
      return true;
    };
    // Its editor closing for another of the same note (the channel taking the note in, its sync
    // starting), the blur that follows is not the person's: the name is not committed then.
    headerFocus(view).handOnTitle = () => {
      const element = input.current;
      if (!element || document.activeElement !== element || handedOn.current) return null;
      handedOn.current = true;
      return { typed: pendingRef.current, from: element.selectionStart, to: element.selectionEnd };
    };
  }, [view]);

  // The page unloading, a quit or restart, and the title going away commit the typed name too.
  const commitRef = useRef(commit);
  commitRef.current = commit;
  useEffect(() => {
    const onUnload = () => void commitRef.current();
    window.addEventListener("beforeunload", onUnload);
    const stopHolding = holdTypedTitle(() => commitRef.current());
    return () => {
      window.removeEventListener("beforeunload", onUnload);
      stopHolding();
      if (pendingRef.current !== null) void commitRef.current();
    };
  }, []);

  // The value goes to the field itself: a controlled text area would also write it as its text.
  useLayoutEffect(() => {
    const element = input.current;
    if (element && element.value !== shown) element.value = shown;
  }, [shown]);

  // Commits the typed name at Enter; `ahead` was typed after it already.
  const enter = (ahead: HeldTyping = { text: "", keys: [] }) => {
    // What is typed before the rename answers goes to the body (see typedAhead), and only to
    // this note's: until the rename settles, the person moves the keyboard into the note, or a
    // rename that never answers has run for RENAME_HOLD_MS. The note has its old path until the
    // rename lands.
    const check = pendingRef.current === null ? null : checkTitle(path, pendingRef.current);
    const target = check !== null && "path" in check ? check.path : null;
    const id = holdTyping(ahead.text, null, target !== null ? [target, path] : undefined);
    holdKeysToo(id, ahead.keys);
    const stopWatching = endHoldOnMoveIn(view, id, RENAME_HOLD_MS);
    // Gone on to another note before the keys were typed (Ctrl+Tab), the person still typed them
    // for this one: they go into it where the rename leaves it, once it has settled.
    let renamed: boolean | null = null;
    let aside: ((renamed: boolean) => void) | null = null;
    const typeAside = (ok: boolean) => {
      const into = aside;
      aside = null;
      into?.(ok);
    };
    // Its paths followed from now on: a rename or move in the tree landing before the keys are
    // typed takes the note elsewhere, and a newer note may take the name it had.
    const followed = host.follow?.(target === null ? [path] : [target, path]);
    let setAside = false;
    holdSetsAside(id, (held, during) => {
      if (!held.text) return followed?.stop();
      setAside = true;
      aside = (ok) => {
        // Where the note is: at its new name once renamed, else at the one it kept.
        const [to, from] = followed?.now() ?? (target === null ? [path] : [target, path]);
        // Renamed here, the name it left is no longer the note's: a newer note may take it.
        const paths = from === undefined ? [to] : !ok ? [from, to] : handedOn.current ? [to, from] : [to];
        const typed = host.typeInto?.(paths, held.text) ?? Promise.resolve(false);
        void tellIfNotTyped(
          typed.finally(() => followed?.stop()),
          held.text,
          during,
        );
      };
      if (renamed !== null) return typeAside(renamed);
      // A rename that never answers leaves them to the note wherever its file is by then.
      setTimeout(() => typeAside(false), RENAME_HOLD_MS);
    });
    const settle = (ok: boolean) => {
      stopWatching();
      renamed = ok;
      typeAside(ok);
      if (!setAside) followed?.stop();
      if (!holdingTyping(id)) return;
      if (!ok && input.current !== null) {
        // The name was refused and the title keeps the focus: what was typed stays in it.
        const ahead = takeTyping();
        if (ahead) setPending((typed) => (typed ?? name) + ahead);
      } else {
        // Renamed, or refused after the title went: the body takes the keys.
        typeHeldIntoBody(view);
      }
    };
    void commit().then(settle, (error: unknown) => {
      settle(false);
      throw error;
    });
  };

  // Keys typed for a new note's name before its title had the keyboard are typed into it now, as
  // if typed there (over the selected name, or at the selection of the name being typed in the
  // note's last editor, which comes back first); an Enter among them commits the name as in the
  // title, and a Tab moves on to the next control, whose focus commits it.
  typeHeldName.current = (element) => {
    if (element.readOnly) return;
    const changed = () => {
      if (element.value === (pendingRef.current ?? name)) return;
      pendingRef.current = element.value;
      setPending(element.value);
    };
    const tab = (back: boolean) => {
      if (back) return;
      if (addButton.current !== null) addButton.current.focus();
      else if (!focusFirstProperty(view)) focusBody();
    };
    const after = typeHeldIntoTitle(element, path, tab, changed);
    if (after !== null) enter(after);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === "Enter") {
      event.preventDefault();
      enter();
    } else if (event.key === "Escape") {
      event.preventDefault();
      setPending(null);
      setWarning(null);
    } else if (event.key === "ArrowDown") {
      event.preventDefault();
      if (!focusFirstProperty(view)) focusBody();
    } else if (event.key === ";" && (event.metaKey || event.ctrlKey)) {
      event.preventDefault();
      addProperty(view);
    }
  };

  return (
    <div className={`inline-title-wrap${selected ? " is-selected" : ""}`}>
      <div className="inline-title-field" data-value={shown || "Untitled"}>
        <textarea
          ref={input}
          className="inline-title-input"
          rows={1}
          aria-label="Note name"
          placeholder="Untitled"
          spellCheck
          autoCapitalize="off"
          autoCorrect="off"
          enterKeyHint="done"
          readOnly={readOnly}
          onChange={(event) => {
            setPending(event.target.value.replace(/[\r\n]+/g, " "));
            setWarning(null);
          }}
          onKeyDown={onKeyDown}
          onBlur={() => void commit()}
        />
      </div>
      <div className="inline-title-warning" role="alert">
        {warning}
      </div>
      {!hasBlock && !readOnly ? (
        <button ref={addButton} type="button" className="inline-title-add" onClick={() => addProperty(view)}>
          Add property
        </button>
      ) : null}
    </div>
  );
}
