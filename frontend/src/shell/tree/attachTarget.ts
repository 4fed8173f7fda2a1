/**
 * The open note's editor, as the file tree sees it when files are dropped outside the tree: the
 * editor registers itself here while it is mounted.
 */
export interface AttachTarget {
  /** The note the editor shows. */
  notePath: string;
  editable(): boolean;
  insert(text: string): void;
  /** Asks what the note needs asked before pictures join it (its privacy question); false: none do. */
  mayAttach?(): Promise<boolean>;
}

let target: AttachTarget | null = null;

/** Registers the editor; answers the function that takes it off again. */
export function setAttachTarget(next: AttachTarget): () => void {
  target = next;
  return () => {
    if (target === next) target = null;
  };
}

export const attachTarget = (): AttachTarget | null => target;
