// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for the archivers (7-Zip, WinRAR, UnRAR) and for the game, built
// with the tests so it runs wherever they do. A test copies it under the name
// it needs and writes, beside the copy, "<copy>.cfg" with what it should do:
//
//   registro=<file>        write the arguments there, one per line (UTF-8)
//   recusa_se_existe=<n>   when <n> is already in the output folder: print
//                          "exists" and end with status 9
//   cria=<n>               create <n> in the output folder, holding `conteudo`
//   conteudo=<text>
//   saida=<text>           print this line
//   espera=<seconds>       then wait
//   status=<n>             and end with this status
//
// The output folder is the value of a "-o<folder>" argument (7-Zip), or else
// the fourth argument (UnRAR: x -y <archive> <folder>\).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// shellapi.h needs windows.h before it.
#include <shellapi.h>
#endif

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
std::string utf8(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr,
                              nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}
fs::path caminho(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return fs::path(w);
}
std::vector<std::string> argumentos(int, char**) {
  int n = 0;
  wchar_t** w = CommandLineToArgvW(GetCommandLineW(), &n);
  std::vector<std::string> out;
  for (int i = 1; i < n; ++i) out.push_back(utf8(w[i]));
  LocalFree(w);
  return out;
}
fs::path proprio() {
  std::wstring buf(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
  buf.resize(n);
  return fs::path(buf);
}
#else
fs::path caminho(const std::string& s) { return fs::path(s); }
std::vector<std::string> argumentos(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}
fs::path proprio() { return fs::read_symlink("/proc/self/exe"); }
#endif

}  // namespace

int main(int argc, char** argv) {
  const auto args = argumentos(argc, argv);
  fs::path cfg = proprio();
  cfg += ".cfg";
  std::map<std::string, std::string> c;
  std::ifstream in(cfg, std::ios::binary);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    auto eq = l.find('=');
    if (eq != std::string::npos) c[l.substr(0, eq)] = l.substr(eq + 1);
  }
  if (c.count("registro")) {
    std::ofstream reg(caminho(c["registro"]), std::ios::binary);
    for (const auto& a : args) reg << a << "\n";
  }
  std::string destino;
  for (const auto& a : args)
    if (a.rfind("-o", 0) == 0) destino = a.substr(2);
  if (destino.empty() && args.size() >= 4) destino = args[3];
  const fs::path pasta = caminho(destino);
  if (c.count("recusa_se_existe") && fs::exists(pasta / caminho(c["recusa_se_existe"]))) {
    std::puts("exists");
    return 9;
  }
  if (c.count("cria")) {
    std::ofstream out(pasta / caminho(c["cria"]), std::ios::binary);
    out << c["conteudo"];
  }
  if (c.count("saida")) std::puts(c["saida"].c_str());
  std::fflush(stdout);
  if (c.count("espera")) std::this_thread::sleep_for(std::chrono::seconds(std::stoi(c["espera"])));
  return c.count("status") ? std::stoi(c["status"]) : 0;
}
