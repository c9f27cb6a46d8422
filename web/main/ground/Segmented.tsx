// A radio group of small buttons: picture width, export format, theme and language. The selected option (or the
// first, when the value is none of them) is the one stop in the tab order; arrows move and select at once.
import { useRef, type KeyboardEvent } from "react";

export interface SegmentedOption<T extends string | number> {
  value: T;
  label: string;
  lang?: string;
}

export interface SegmentedProps<T extends string | number> {
  value: T;
  options: readonly SegmentedOption<T>[];
  onChange: (value: T) => void;
  label?: string;
  labelledBy?: string;
  className?: string;
}

/** The option a key moves to from `index`, or null for a key the group leaves alone. */
export function segmentedTarget(key: string, index: number, count: number): number | null {
  switch (key) {
    case "ArrowRight":
    case "ArrowDown":
      return (index + 1) % count;
    case "ArrowLeft":
    case "ArrowUp":
      return (index - 1 + count) % count;
    case "Home":
      return 0;
    case "End":
      return count - 1;
    default:
      return null;
  }
}

export function Segmented<T extends string | number>(
  { value, options, onChange, label, labelledBy, className }: SegmentedProps<T>,
) {
  const group = useRef<HTMLDivElement>(null);
  const selected = options.findIndex((option) => option.value === value);
  const stop = selected < 0 ? 0 : selected;

  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>, index: number) => {
    const target = segmentedTarget(event.key, index, options.length);
    if (target === null || options.length === 0) return;
    event.preventDefault();
    group.current?.querySelectorAll<HTMLButtonElement>("[role=radio]")[target]?.focus();
    if (options[target]!.value !== value) onChange(options[target]!.value);
  };

  return (
    <div
      ref={group}
      role="radiogroup"
      className={["kd-segmented", className].filter(Boolean).join(" ")}
      aria-label={label}
      aria-labelledby={labelledBy}
    >
      {options.map((option, index) => (
        <button
          key={String(option.value)}
          type="button"
          role="radio"
          className="kd-tag kd-tag--quiet"
          aria-checked={index === selected}
          lang={option.lang}
          tabIndex={index === stop ? 0 : -1}
          onClick={() => {
            if (option.value !== value) onChange(option.value);
          }}
          onKeyDown={(event) => onKeyDown(event, index)}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}
