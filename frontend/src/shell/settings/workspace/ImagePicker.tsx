/**
 * A button that picks a PNG, JPEG or WebP picture and hands it on cropped to its centred square at
 * 256 × 256 (PNG); a picture that cannot be read is handed on as the failure `unreadable`.
 */
import { useRef } from "react";
import { squareImage } from "../ChannelIcon";

export function ImagePicker(props: {
  label: string;
  fieldLabel: string;
  busy?: boolean;
  busyLabel?: string;
  unreadable: string;
  onPicked(image: Blob): void;
  onError(message: string): void;
}) {
  const file = useRef<HTMLInputElement>(null);
  return (
    <>
      <input
        ref={file}
        type="file"
        hidden
        accept="image/png,image/jpeg,image/webp"
        aria-label={props.fieldLabel}
        onChange={(e) => {
          const picked = e.target.files?.[0];
          e.target.value = "";
          if (picked === undefined) return;
          squareImage(picked).then(props.onPicked, () => props.onError(props.unreadable));
        }}
      />
      <button type="button" disabled={props.busy} onClick={() => file.current?.click()}>
        {props.busy && props.busyLabel ? props.busyLabel : props.label}
      </button>
    </>
  );
}
