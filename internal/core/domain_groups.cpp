// The predefined domain groups. Zone entries (leading dot) are kept in Unicode; Cyrillic
// host names in their ASCII ("xn--") form, with the Unicode spelling beside them.

#include "internal/core/domain_groups.hpp"

namespace core {

const std::vector<DomainGroup>& predefinedDomainGroups() {
  static const std::vector<DomainGroup> groups = {
      {.ID = "ru_sites",
       .Name = "Российские сайты",
       .Badge = "RU",
       .Domains = {
           // Country zones: Russia in Latin and Cyrillic letters, and the Soviet Union's.
           ".ru",
           ".рф",
           ".su",
           // VK and Odnoklassniki: sites, short links, media and content delivery.
           "vk.com",
           "vk.me",
           "vk.cc",
           "userapi.com",
           "vk-cdn.net",
           "vkuser.net",
           "ok.ru",
           "mycdn.me",
           "okcdn.ru",
           // Mail.ru's cloud storage.
           "cloud.mail.ru",
           // Yandex: portal, search and content delivery.
           "yandex.ru",
           "yandex.com",
           "yandex.net",
           "ya.ru",
           "yastatic.net",
           "yandexcloud.net",
           // TikTok, its content delivery and its parent company.
           "tiktok.com",
           "tiktokv.com",
           "tiktokcdn.com",
           "bytedance.com",
           // Marketplaces and their content delivery.
           "wildberries.ru",
           "wb.ru",
           "wbstatic.net",
           "wbbasket.ru",
           "ozon.ru",
           "ozone.ru",
           "ozonusercontent.com",
           "avito.ru",
           "avito.st",
           // Banks.
           "sberbank.ru",
           "sberbank.com",
           "tbank.ru",
           "tinkoff.ru",
           "vtb.ru",
           "alfabank.ru",
           // Moscow Exchange.
           "moex.com",
           // NGENIX content delivery network.
           "ngenix.net",
           // 2GIS city maps.
           "2gis.com",
           "2gis.ru",
           // Aeroflot, Ostrovok hotel booking, Lamoda fashion.
           "aeroflot.ru",
           "ostrovok.ru",
           "lamoda.ru",
       }},
      {.ID = "gov_ru",
       .Name = "Сайты госорганов РФ",
       .Badge = "GOV",
       .Domains = {
           // Public services portal, its sign-in and personal account.
           "gosuslugi.ru",
           "esia.gosuslugi.ru",
           "lk.gosuslugi.ru",
           // Goskey electronic signature, Unified Biometric System.
           "goskey.ru",
           "ebs.ru",
           // Federal Tax Service and its personal accounts (individuals, companies).
           "nalog.gov.ru",
           "nalog.ru",
           "lkfl2.nalog.ru",
           "lkul.nalog.ru",
           // Social Fund and the former Pension Fund.
           "sfr.gov.ru",
           "pfr.gov.ru",
           // Moscow city and Moscow region portals with their service hosts.
           "mos.ru",
           "login.mos.ru",
           "mosreg.ru",
           "uslugi.mosreg.ru",
           // Mosenergosbyt, Moscow's energy billing.
           "mosenergosbyt.ru",
           // President, Government, State Duma, Federation Council.
           "kremlin.ru",
           "government.ru",
           "duma.gov.ru",
           "council.gov.ru",
           // Rosreestr land registry.
           "rosreestr.gov.ru",
           // Traffic police.
           "gibdd.ru",
           "xn--90adear.xn--p1ai",  // гибдд.рф
           // Courts: the courts' system and the Supreme Court.
           "sudrf.ru",
           "vsrf.ru",
           // Bank of Russia, and the PRIME financial news agency.
           "cbr.ru",
           "1prime.ru",
           // Russian Post and its parcel tracking.
           "pochta.ru",
           "tracking.pochta.ru",
           // Chestny ZNAK goods marking.
           "xn--80ajghhoc2aj1c8b.xn--p1ai",  // честныйзнак.рф
           // Budget system portal, Goznak mint.
           "budget.gov.ru",
           "goznak.ru",
       }},
  };
  return groups;
}

}  // namespace core
