import { useEffect, useState } from 'preact/hooks';
import { Toasts } from './components';
import {
  IconChart,
  IconGear,
  IconGlobe,
  IconHome,
  IconSplit,
  IconTools,
  IconUser,
} from './icons';
import { Account } from './screens/account';
import { Home } from './screens/home';
import { Locations } from './screens/locations';
import { SettingsScreen } from './screens/settings';
import { Split } from './screens/split';
import { StatsScreen } from './screens/stats';
import { Tools } from './screens/tools';
import { startPolling, status, useStore } from './store';

type Route = 'home' | 'locations' | 'split' | 'stats' | 'tools' | 'settings' | 'account';

const routes: Route[] = ['home', 'locations', 'split', 'stats', 'tools', 'settings', 'account'];

const tabs: { route: Route; label: string; icon: () => preact.JSX.Element }[] = [
  { route: 'home', label: 'Главная', icon: () => <IconHome /> },
  { route: 'locations', label: 'Локации', icon: () => <IconGlobe /> },
  { route: 'split', label: 'Маршруты', icon: () => <IconSplit /> },
  { route: 'stats', label: 'Статистика', icon: () => <IconChart /> },
  { route: 'tools', label: 'Инструменты', icon: () => <IconTools /> },
];

function currentRoute(): Route {
  const r = location.hash.replace(/^#\/?/, '') as Route;
  return routes.includes(r) ? r : 'home';
}

export function navigate(r: Route): void {
  location.hash = r === 'home' ? '#/' : `#/${r}`;
}

const stateDot: Record<string, string> = {
  connected: 'dot-on',
  connecting: 'dot-busy',
  error: 'dot-err',
};

export function App() {
  const [route, setRoute] = useState<Route>(currentRoute);
  const st = useStore(status);

  useEffect(() => {
    startPolling();
    const onHash = () => setRoute(currentRoute());
    window.addEventListener('hashchange', onHash);
    return () => window.removeEventListener('hashchange', onHash);
  }, []);

  useEffect(() => {
    document.getElementById('main')?.scrollTo(0, 0);
  }, [route]);

  return (
    <div class="shell">
      <header class="topbar">
        <a class="brand" href="#/" aria-label="RAVIKNET VPN, главная">
          <span class={`brand-dot ${stateDot[st?.state ?? ''] ?? ''}`} />
          <span class="brand-name">RAVIKNET</span>
          <span class="brand-sub">VPN</span>
        </a>
        <nav class="topbar-actions">
          <a
            class={`icon-btn ${route === 'account' ? 'active' : ''}`}
            href="#/account"
            aria-label="Аккаунт"
            title="Аккаунт"
          >
            <IconUser />
          </a>
          <a
            class={`icon-btn ${route === 'settings' ? 'active' : ''}`}
            href="#/settings"
            aria-label="Настройки"
            title="Настройки"
          >
            <IconGear />
          </a>
        </nav>
      </header>

      <main id="main" class="content" data-route={route}>
        {route === 'home' && <Home />}
        {route === 'locations' && <Locations />}
        {route === 'split' && <Split />}
        {route === 'stats' && <StatsScreen />}
        {route === 'tools' && <Tools />}
        {route === 'settings' && <SettingsScreen />}
        {route === 'account' && <Account />}
      </main>

      <nav class="tabbar" aria-label="Разделы">
        {tabs.map((t) => (
          <a
            href={t.route === 'home' ? '#/' : `#/${t.route}`}
            class={`tab ${route === t.route ? 'active' : ''}`}
            aria-current={route === t.route ? 'page' : undefined}
          >
            {t.icon()}
            <span>{t.label}</span>
          </a>
        ))}
      </nav>
      <Toasts />
    </div>
  );
}
