// A dialog's failure line: the message in an alert, or nothing while there is none.

export function AlertLine({ text }: { text: string | null | undefined }) {
  if (text === null || text === undefined) return null;
  return (
    <p role="alert" className="error-line">
      {text}
    </p>
  );
}
