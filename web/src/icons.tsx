// Line icons drawn inline, 24×24, stroked with the current text colour.

import type { ComponentChildren } from 'preact';

function Svg({ children, size = 22 }: { children: ComponentChildren; size?: number }) {
  return (
    <svg
      class="icon"
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      stroke-width="1.8"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden="true"
    >
      {children}
    </svg>
  );
}

type P = { size?: number };

export const IconPower = ({ size }: P) => (
  <Svg size={size}>
    <path d="M12 3v8" />
    <path d="M6.3 6.8a8 8 0 1 0 11.4 0" />
  </Svg>
);

export const IconHome = ({ size }: P) => (
  <Svg size={size}>
    <path d="M3.5 10.5 12 4l8.5 6.5" />
    <path d="M5.5 9v10.5h13V9" />
    <path d="M10 19.5v-5h4v5" />
  </Svg>
);

export const IconGlobe = ({ size }: P) => (
  <Svg size={size}>
    <circle cx="12" cy="12" r="8.5" />
    <path d="M3.5 12h17" />
    <path d="M12 3.5c2.5 2.6 3.6 5.5 3.6 8.5s-1.1 5.9-3.6 8.5c-2.5-2.6-3.6-5.5-3.6-8.5S9.5 6.1 12 3.5Z" />
  </Svg>
);

export const IconSplit = ({ size }: P) => (
  <Svg size={size}>
    <path d="M4 19V15a5 5 0 0 1 5-5h11" />
    <path d="m16.5 6.5 3.5 3.5-3.5 3.5" />
    <path d="M4 5v4" />
  </Svg>
);

export const IconChart = ({ size }: P) => (
  <Svg size={size}>
    <path d="M4 20h16" />
    <path d="M7 16v-5" />
    <path d="M12 16V7" />
    <path d="M17 16v-8" />
  </Svg>
);

export const IconTools = ({ size }: P) => (
  <Svg size={size}>
    <path d="M14.5 6.5a3.8 3.8 0 0 0 4.9 4.9L20 12l-8 8a2.1 2.1 0 0 1-3-3l8-8 .6.6" />
    <path d="M14.5 6.5 17 4" />
  </Svg>
);

export const IconGear = ({ size }: P) => (
  <Svg size={size}>
    <circle cx="12" cy="12" r="3" />
    <path d="M19.4 13.5a7.6 7.6 0 0 0 0-3l2-1.5-2-3.4-2.3 1a7.6 7.6 0 0 0-2.6-1.5L14.2 2.6h-4.4l-.3 2.5a7.6 7.6 0 0 0-2.6 1.5l-2.3-1-2 3.4 2 1.5a7.6 7.6 0 0 0 0 3l-2 1.5 2 3.4 2.3-1a7.6 7.6 0 0 0 2.6 1.5l.3 2.5h4.4l.3-2.5a7.6 7.6 0 0 0 2.6-1.5l2.3 1 2-3.4Z" />
  </Svg>
);

export const IconUser = ({ size }: P) => (
  <Svg size={size}>
    <circle cx="12" cy="8.5" r="3.8" />
    <path d="M4.5 20a7.5 7.5 0 0 1 15 0" />
  </Svg>
);

export const IconUp = ({ size }: P) => (
  <Svg size={size}>
    <path d="M12 19V5" />
    <path d="m6 11 6-6 6 6" />
  </Svg>
);

export const IconDown = ({ size }: P) => (
  <Svg size={size}>
    <path d="M12 5v14" />
    <path d="m6 13 6 6 6-6" />
  </Svg>
);

export const IconWarn = ({ size }: P) => (
  <Svg size={size}>
    <path d="M12 4 2.8 19.5h18.4Z" />
    <path d="M12 10v4.2" />
    <path d="M12 17.2v.1" />
  </Svg>
);

export const IconCheck = ({ size }: P) => (
  <Svg size={size}>
    <path d="m5 12.5 4.5 4.5L19 7.5" />
  </Svg>
);

export const IconCross = ({ size }: P) => (
  <Svg size={size}>
    <path d="M6 6l12 12" />
    <path d="M18 6 6 18" />
  </Svg>
);

export const IconChevron = ({ size }: P) => (
  <Svg size={size}>
    <path d="m9 5 7 7-7 7" />
  </Svg>
);

export const IconBack = ({ size }: P) => (
  <Svg size={size}>
    <path d="m15 5-7 7 7 7" />
  </Svg>
);

export const IconRefresh = ({ size }: P) => (
  <Svg size={size}>
    <path d="M19.5 12a7.5 7.5 0 1 1-2.2-5.3" />
    <path d="M19.5 4.5v4h-4" />
  </Svg>
);

export const IconCopy = ({ size }: P) => (
  <Svg size={size}>
    <rect x="8.5" y="8.5" width="11" height="11" rx="2" />
    <path d="M15.5 8.5v-2a2 2 0 0 0-2-2h-7a2 2 0 0 0-2 2v7a2 2 0 0 0 2 2h2" />
  </Svg>
);

export const IconShield = ({ size }: P) => (
  <Svg size={size}>
    <path d="M12 3 5 6v5.5c0 4.3 3 7.9 7 9.5 4-1.6 7-5.2 7-9.5V6Z" />
    <path d="m9 12 2.2 2.2L15.5 10" />
  </Svg>
);

export const IconTrash = ({ size }: P) => (
  <Svg size={size}>
    <path d="M4.5 7h15" />
    <path d="M9.5 7V4.5h5V7" />
    <path d="M6.5 7 7.5 20h9l1-13" />
  </Svg>
);

export const IconPlus = ({ size }: P) => (
  <Svg size={size}>
    <path d="M12 5v14" />
    <path d="M5 12h14" />
  </Svg>
);

export const IconPin = ({ size }: P) => (
  <Svg size={size}>
    <path d="M12 21s-6.5-6-6.5-11a6.5 6.5 0 0 1 13 0c0 5-6.5 11-6.5 11Z" />
    <circle cx="12" cy="10" r="2.3" />
  </Svg>
);

export const IconLink = ({ size }: P) => (
  <Svg size={size}>
    <path d="M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1" />
    <path d="M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1" />
  </Svg>
);

export const IconMask = ({ size }: P) => (
  <Svg size={size}>
    <path d="M3 8c3-1.5 6-1.5 9 0 3-1.5 6-1.5 9 0v3c0 4-3 6.5-5.5 6.5-1.9 0-2.6-1.6-3.5-1.6s-1.6 1.6-3.5 1.6C6 17.5 3 15 3 11Z" />
    <path d="M7 11.2h2.5" />
    <path d="M14.5 11.2H17" />
  </Svg>
);

export const IconBolt = ({ size }: P) => (
  <Svg size={size}>
    <path d="M13 3 5 13.5h6L10 21l8-10.5h-6Z" />
  </Svg>
);
