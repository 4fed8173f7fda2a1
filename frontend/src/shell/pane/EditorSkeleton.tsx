/** The editor's place while a note opens: a title bar and four lines. */
export function EditorSkeleton() {
  return (
    <div className="editor-column editor-skeleton" role="status" aria-label="Opening note">
      <div className="skeleton-title" />
      {["92%", "78%", "85%", "45%"].map((width) => (
        <div key={width} className="skeleton-line" style={{ width }} />
      ))}
    </div>
  );
}
