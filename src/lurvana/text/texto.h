// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Text helpers shared by every unit. All text inside the core is UTF-8.
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lurvana::text {

// The one pair of conversions at the file-system boundary.
std::filesystem::path to_path(std::string_view utf8);
std::string path_to_utf8(const std::filesystem::path& p);

// ASCII-only lower-casing.
std::string lower_ascii(std::string_view s);
// Starts with "http://" or "https://", in any case.
bool tem_esquema_web(std::string_view s);
// Starts with a web scheme or "www." (how a pasted address looks).
bool parece_endereco(std::string_view s);

// Decodes UTF-8 into code points; each invalid byte becomes U+FFFD.
std::u32string utf8_to_u32(std::string_view s);
std::string u32_to_utf8(std::u32string_view s);
std::size_t code_points(std::string_view s);
bool utf8_valido(std::string_view s);
// Bytes of the DOS code page 850 (what Windows' own compressor writes for
// names on Portuguese systems) as UTF-8.
std::string cp850_para_utf8(std::string_view s);

// Extension of a path's last component: from its last dot, lower-cased;
// none when there is no dot or the only dot is the first character.
std::string extensao(std::string_view nome);
// Last component of a path given as text (both separators count).
std::string nome_arquivo(std::string_view caminho);
// The name without its last extension (as extensao defines it).
std::string sem_extensao(std::string_view nome);

// Replaces each of < > : " / \ | ? * and every control character (DEL
// included) with an underscore.
std::string nome_seguro(std::string_view nome);

// A Windows device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$,
// whatever follows the first dot, trailing spaces ignored).
bool nome_reservado_windows(std::string_view componente);

// The name a downloaded file is saved under, the same on every platform (a
// Linux player may hand the files to Windows): nome_seguro, surrounding white
// space and trailing dots dropped, "_" before a device name; `reserva` when
// nothing usable is left.
std::string nome_de_download(std::string_view nome, std::string_view reserva);

// The folder an installation's files get below Mods, named after it:
// nome_seguro, spaces, dots and underscores around it dropped, "_" before a
// device name, "Sem nome" when nothing is left.
std::string nome_de_pasta(std::string_view nome);

// The key of the path order: components lower-cased (ASCII and Latin-1
// capitals) as code points. Keys compare component by component; a shorter
// path that is a prefix comes first.
std::vector<std::u32string> chave_ordem_caminho(const std::filesystem::path& p);

// A name as the file systems that ignore case compare it (NTFS, APFS):
// ASCII, Latin-1 and Latin Extended-A capitals lower-cased, the rest as is.
std::string dobrar_caixa(std::string_view s);

// A name as it can be shown on one log line: control characters become "?".
std::string para_log(std::string nome);

// Unicode white space (for trimming pasted text).
bool espaco_unicode(char32_t c);
std::string trim_unicode(std::string_view s);

}  // namespace lurvana::text
