#pragma once

/// The click-count ids the app counts under (Utilities/ClickCount), one per counted action.
namespace ClickIds {

inline constexpr const char* kHomeStickerCamera = "22201";
inline constexpr const char* kHomeComicCamera = "22202";
inline constexpr const char* kHomeAlbum = "22203";
inline constexpr const char* kHomeSetting = "22204";
inline constexpr const char* kHomeEggs = "22205";
/// The egg's first touch of a day, counted besides kHomeEggs.
inline constexpr const char* kHomeEggsFirstToday = "2220501";
/// The wallet app asked for a new sticker (the sticker camera) or a saved one (the album).
inline constexpr const char* kWalletNewSticker = "2220110401";
inline constexpr const char* kWalletSavedSticker = "2220110402";

} // namespace ClickIds
