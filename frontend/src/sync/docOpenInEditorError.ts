/** The store refuses to open the note the editor has open: its live session's bridge is the one writer. */
export class DocOpenInEditorError extends Error {
  readonly docId: string;

  constructor(docId: string) {
    super(`doc ${docId} is open in the editor; its bridge is the one writer`);
    this.name = "DocOpenInEditorError";
    this.docId = docId;
  }
}
