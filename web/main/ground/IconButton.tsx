// The one small icon button of the shell, the sidebar and the status row.
import type { LucideIcon } from "lucide-react";
import { forwardRef, type ButtonHTMLAttributes } from "react";
import { tooltipOf } from "./keymap.ts";
import { TOOLTIP_ATTRIBUTE } from "./tooltip.ts";

export interface IconButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "children"> {
  icon: LucideIcon;
  label: string;
  /** The action whose shortcut the tooltip shows. */
  action?: string;
  bare?: boolean;
  pressed?: boolean;
  expanded?: boolean;
  controls?: string;
}

export const IconButton = forwardRef<HTMLButtonElement, IconButtonProps>(function IconButton(
  { icon: Icon, label, action, bare, pressed, expanded, controls, className, ...rest },
  ref,
) {
  const classes = ["kd-iconbtn", "kd-iconbtn--sm", bare ? "kd-iconbtn--bare" : "kd-iconbtn--quiet", className]
    .filter(Boolean).join(" ");
  return (
    <button
      ref={ref}
      type="button"
      className={classes}
      aria-label={label}
      {...{ [TOOLTIP_ATTRIBUTE]: tooltipOf(label, action) }}
      aria-pressed={pressed}
      aria-expanded={expanded}
      aria-controls={controls}
      {...rest}
    >
      <Icon aria-hidden="true" strokeWidth={1.5} size={16} />
    </button>
  );
});
