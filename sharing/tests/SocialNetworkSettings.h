/*
 * Each override keys one client setting either to an address on the fixture or to one of the
 * fixture's fixed app keys, secrets and ids. The addresses come from networks.apiBaseUrl() and
 * networks.url(), so the function needs a started server; SharingTest::SetUp calls it right after
 * m_server.start() succeeds.
 */
#pragma once

// Points every account client at the social-network fixture, with the app identities its
// answers are made for. The redirect addresses stay with each suite.

#include "kit/sdk/AppSettings.h"
#include "sharing/PXShareClientRenRen.h"
#include "sharing/PXShareClientSina.h"
#include "sharing/PXShareToTencentClient.h"
#include "tests/support/SocialNetworkFixture.h"

inline void pointAccountClientsAt(const SocialNetworkFixture& networks) {
    using Endpoint = SocialNetworkFixture::Endpoint;
    // Sina and the Tencent open API share the fixture's one base address. The Tencent and RenRen
    // authorize pages, the IP service and RenRen's session-key and REST addresses each get their
    // own endpoint address, so the fixture can count and fail each of them apart.
    AppSettings::setOverride(PXShareClientSina::kAPIBaseURLKey, Value(networks.apiBaseUrl()));
    AppSettings::setOverride(PXShareClientSina::kAppKeyKey, Value(SocialNetworkFixture::kSinaAppKey));
    AppSettings::setOverride(PXShareClientSina::kAppSecretKey, Value(SocialNetworkFixture::kSinaAppSecret));
    AppSettings::setOverride(PXShareToTencentClient::kAppIdKey, Value(SocialNetworkFixture::kQQAppId));
    AppSettings::setOverride(PXShareToTencentClient::kOpenAPIBaseURLKey, Value(networks.apiBaseUrl()));
    AppSettings::setOverride(
        PXShareToTencentClient::kAuthorizeURLKey, Value(networks.url(Endpoint::QQAuthorize)));
    AppSettings::setOverride(
        PXShareToTencentClient::kIPServiceURLKey, Value(networks.url(Endpoint::IPService)));
    AppSettings::setOverride(PXShareClientRenRen::kAppKeyKey, Value(SocialNetworkFixture::kRenRenAppKey));
    AppSettings::setOverride(
        PXShareClientRenRen::kAppSecretKey, Value(SocialNetworkFixture::kRenRenAppSecret));
    AppSettings::setOverride(PXShareClientRenRen::kAppIdKey, Value(SocialNetworkFixture::kRenRenAppId));
    AppSettings::setOverride(
        PXShareClientRenRen::kAuthorizeURLKey, Value(networks.url(Endpoint::RenRenAuthorize)));
    AppSettings::setOverride(
        PXShareClientRenRen::kSessionKeyURLKey, Value(networks.url(Endpoint::RenRenSessionKey)));
    AppSettings::setOverride(PXShareClientRenRen::kRESTURLKey, Value(networks.url(Endpoint::RenRenUserInfo)));
}
