# SPDX-License-Identifier: GPL-3.0-or-later
# Batches: a target's sources compiled eight at a time, one translation unit
# per batch, so the headers every file shares (the standard library, Qt,
# nlohmann/json, GoogleTest) are parsed and their templates instantiated once
# per batch instead of once per file: about a third of the compile time.
#
# CMake's own unity build includes the sources by absolute path, so a clone in
# another folder would miss ccache; these batch files name them relative to
# themselves, the same text in every clone.
#
# Sources compiled together share one file: two files that define the same name
# in an unnamed namespace no longer compile together. The dev preset keeps one
# translation unit per file (quick rebuilds while working); CI's builds (asan,
# release, windows) use the batches, so such a clash shows up there.
option(TERVALHO_LOTES "Compile each target's sources in batches of eight (one translation unit each)" OFF)

function(tervalho_lotes alvo)
  if(NOT TERVALHO_LOTES)
    return()
  endif()
  get_target_property(fontes ${alvo} SOURCES)
  get_target_property(origem ${alvo} SOURCE_DIR)
  set(pasta ${CMAKE_CURRENT_BINARY_DIR}/lotes/${alvo})
  set(lote "")
  set(no_lote 0)
  set(numero 0)
  set(arquivos "")
  foreach(f IN LISTS fontes)
    if(NOT f MATCHES "\\.cpp$")
      continue()
    endif()
    if(NOT IS_ABSOLUTE "${f}")
      set(f "${origem}/${f}")
    endif()
    # Generated sources (in the build folder) stay on their own.
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${f}" NORMALIZE gerado)
    cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${f}" NORMALIZE nosso)
    if(gerado OR NOT nosso)
      continue()
    endif()
    file(RELATIVE_PATH relativo "${pasta}" "${f}")
    string(APPEND lote "#include \"${relativo}\"\n")
    list(APPEND arquivos "${f}")
    math(EXPR no_lote "${no_lote} + 1")
    if(no_lote EQUAL 8)
      file(CONFIGURE OUTPUT "${pasta}/lote_${numero}.cpp" CONTENT "${lote}" @ONLY)
      target_sources(${alvo} PRIVATE "${pasta}/lote_${numero}.cpp")
      math(EXPR numero "${numero} + 1")
      set(lote "")
      set(no_lote 0)
    endif()
  endforeach()
  if(no_lote GREATER 0)
    file(CONFIGURE OUTPUT "${pasta}/lote_${numero}.cpp" CONTENT "${lote}" @ONLY)
    target_sources(${alvo} PRIVATE "${pasta}/lote_${numero}.cpp")
  endif()
  # GCC takes a batch's sources for headers and warns about each test fixture
  # in an unnamed namespace (-Wsubobject-linkage); in a source file that is
  # what the unnamed namespace is for.
  target_compile_options(${alvo} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  # The batches compile them; each stays listed (IDEs, dependencies) but is
  # not compiled again on its own.
  set_source_files_properties(${arquivos} PROPERTIES HEADER_FILE_ONLY ON)
endfunction()
