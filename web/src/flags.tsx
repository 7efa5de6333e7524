// Country flags drawn inline (emoji flags do not render on every desktop). Countries
// without a drawing get their two-letter code on a neutral plate.

type Draw = () => preact.JSX.Element;

const W = 24;
const H = 18;

const stripesH = (colors: string[]): Draw => () => (
  <>
    {colors.map((c, i) => (
      <rect x="0" y={(H / colors.length) * i} width={W} height={H / colors.length + 0.2} fill={c} />
    ))}
  </>
);

const stripesV = (colors: string[]): Draw => () => (
  <>
    {colors.map((c, i) => (
      <rect x={(W / colors.length) * i} y="0" width={W / colors.length + 0.2} height={H} fill={c} />
    ))}
  </>
);

const nordic = (bg: string, cross: string, inner?: string): Draw => () => (
  <>
    <rect width={W} height={H} fill={bg} />
    <rect x="7" y="0" width="4" height={H} fill={cross} />
    <rect x="0" y="7" width={W} height="4" fill={cross} />
    {inner && <rect x="8" y="0" width="2" height={H} fill={inner} />}
    {inner && <rect x="0" y="8" width={W} height="2" fill={inner} />}
  </>
);

const drawings: Record<string, Draw> = {
  RU: stripesH(['#ffffff', '#0039a6', '#d52b1e']),
  NL: stripesH(['#ae1c28', '#ffffff', '#21468b']),
  DE: stripesH(['#000000', '#dd0000', '#ffce00']),
  AT: stripesH(['#ed2939', '#ffffff', '#ed2939']),
  LT: stripesH(['#fdb913', '#006a44', '#c1272d']),
  EE: stripesH(['#0072ce', '#000000', '#ffffff']),
  LV: stripesH(['#9e3039', '#9e3039', '#ffffff', '#9e3039', '#9e3039']),
  HU: stripesH(['#ce2939', '#ffffff', '#477050']),
  BG: stripesH(['#ffffff', '#00966e', '#d62612']),
  LU: stripesH(['#ed2939', '#ffffff', '#00a1de']),
  AM: stripesH(['#d90012', '#0033a0', '#f2a800']),
  PL: stripesH(['#ffffff', '#dc143c']),
  UA: stripesH(['#0057b7', '#ffd700']),
  FR: stripesV(['#002395', '#ffffff', '#ed2939']),
  IT: stripesV(['#009246', '#ffffff', '#ce2b37']),
  BE: stripesV(['#000000', '#fae042', '#ed2939']),
  IE: stripesV(['#169b62', '#ffffff', '#ff883e']),
  RO: stripesV(['#002b7f', '#fcd116', '#ce1126']),
  SE: nordic('#006aa7', '#fecc00'),
  FI: nordic('#ffffff', '#003580'),
  DK: nordic('#c8102e', '#ffffff'),
  NO: nordic('#ba0c2f', '#ffffff', '#00205b'),
  JP: () => (
    <>
      <rect width={W} height={H} fill="#ffffff" />
      <circle cx={W / 2} cy={H / 2} r="5" fill="#bc002d" />
    </>
  ),
  CH: () => (
    <>
      <rect width={W} height={H} fill="#d52b1e" />
      <rect x="10.5" y="4" width="3" height="10" fill="#ffffff" />
      <rect x="7" y="7.5" width="10" height="3" fill="#ffffff" />
    </>
  ),
  KZ: () => (
    <>
      <rect width={W} height={H} fill="#00afca" />
      <circle cx={W / 2} cy={H / 2} r="3.6" fill="#fec50c" />
    </>
  ),
  TR: () => (
    <>
      <rect width={W} height={H} fill="#e30a17" />
      <circle cx="9.5" cy="9" r="4.5" fill="#ffffff" />
      <circle cx="10.7" cy="9" r="3.6" fill="#e30a17" />
      <circle cx="15" cy="9" r="1.5" fill="#ffffff" />
    </>
  ),
  US: () => (
    <>
      <rect width={W} height={H} fill="#ffffff" />
      {Array.from({ length: 7 }, (_, i) => (
        <rect y={i * (H / 6.5)} width={W} height={H / 13} fill="#b22234" />
      ))}
      <rect width="10.5" height={(H / 13) * 7} fill="#3c3b6e" />
    </>
  ),
  GB: () => (
    <>
      <rect width={W} height={H} fill="#012169" />
      <path d={`M0 0L${W} ${H}M${W} 0L0 ${H}`} stroke="#ffffff" stroke-width="3.6" />
      <path d={`M0 0L${W} ${H}M${W} 0L0 ${H}`} stroke="#c8102e" stroke-width="1.2" />
      <rect x="9.5" width="5" height={H} fill="#ffffff" />
      <rect y="6.5" width={W} height="5" fill="#ffffff" />
      <rect x="10.5" width="3" height={H} fill="#c8102e" />
      <rect y="7.5" width={W} height="3" fill="#c8102e" />
    </>
  ),
  CA: () => (
    <>
      <rect width={W} height={H} fill="#ffffff" />
      <rect width="6" height={H} fill="#d80621" />
      <rect x="18" width="6" height={H} fill="#d80621" />
      <path d="M12 4.5l1.2 2.4 1.6-.6-.5 3 1.8-1-.4 1.9 1.3.4-2.5 2.1.4 1.2L12.6 13v2.5h-1.2V13l-2.3.9.4-1.2-2.5-2.1 1.3-.4-.4-1.9 1.8 1-.5-3 1.6.6Z" fill="#d80621" />
    </>
  ),
};

export function Flag({ code, size = 24 }: { code?: string; size?: number }) {
  const cc = (code ?? '').toUpperCase();
  const draw = drawings[cc];
  const h = Math.round((size * H) / W);
  if (!draw) {
    return (
      <span class="flag flag-code" style={{ width: `${size}px`, height: `${h}px` }} aria-hidden="true">
        {cc.slice(0, 2) || '··'}
      </span>
    );
  }
  return (
    <svg class="flag" width={size} height={h} viewBox={`0 0 ${W} ${H}`} aria-hidden="true">
      {draw()}
    </svg>
  );
}
