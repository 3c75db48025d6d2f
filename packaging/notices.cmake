# cmake -DOUT=<file> -DJPEG=<libjpeg-turbo source> -DGLFW=<GLFW source> -DJSON=<copyright file>
#       -DMINGW=<copyright file> -P notices.cmake
# Writes the notices of the software that the package holds besides the program's own code, taken
# from that software's own licence files: libjpeg-turbo and nlohmann/json inside Lumivane.exe, GLFW
# in glfw3.dll, and the parts of the mingw-w64 runtime that the toolchain links into both.
# Debian's copyright files (JSON, MINGW) are machine-readable: their paragraphs are picked by
# the files they name. Windows line ends, for Notepad.
cmake_minimum_required(VERSION 3.25)

function(read_text file out)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "no ${file}")
  endif()
  file(READ ${file} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The lines of `text` from the one that starts with `first` up to the one before the line that
# starts with `next`.
function(section text first next out)
  string(FIND "${text}" "\n${first}" from)
  string(FIND "${text}" "\n${next}" to)
  if(from EQUAL -1 OR to LESS from)
    message(FATAL_ERROR "no section \"${first}\"")
  endif()
  math(EXPR from "${from} + 1")
  math(EXPR length "${to} - ${from}")
  string(SUBSTRING "${text}" ${from} ${length} part)
  set(${out} "${part}" PARENT_SCOPE)
endfunction()

# The paragraphs of a Debian copyright file (format 1.0), as a list.
function(paragraphs text out)
  string(REPLACE ";" "\\;" text "${text}")
  string(REGEX REPLACE "\n\n+" ";" list "${text}")
  set(${out} "${list}" PARENT_SCOPE)
endfunction()

# The text of a field's continuation lines: the leading blank goes, " ." is an empty line.
function(field_text lines out)
  set(result "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^ " "" line "${line}")
    if(line STREQUAL ".")
      set(line "")
    endif()
    string(APPEND result "${line}\n")
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# The notice of the files `pattern` (as a "Files:" field of the copyright file `file` names them):
# their copyright lines and their licence, whose text is the paragraph's own or the stand-alone
# paragraph of that licence's name.
function(dep5_notice file pattern out)
  read_text(${file} text)
  paragraphs("${text}" paras)
  set(found "")
  foreach(para IN LISTS paras)
    if(para MATCHES "^Files:([^\n]|\n[ \t])*[ \t\n]${pattern}([ \t\n]|$)" OR
       para MATCHES "^Files: ${pattern}([ \t\n]|$)")
      set(found "${para}")
      break()
    endif()
  endforeach()
  if(found STREQUAL "")
    message(FATAL_ERROR "${file} names no files \"${pattern}\"")
  endif()
  string(REPLACE "\n" ";" lines "${found}")
  set(field "")
  set(copyright "")
  set(license "")
  set(license_lines "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z-]+): ?(.*)$")
      set(field ${CMAKE_MATCH_1})
      set(value "${CMAKE_MATCH_2}")
      if(field STREQUAL "Copyright")
        string(APPEND copyright "Copyright ${value}\n")
      elseif(field STREQUAL "License")
        set(license "${value}")
      endif()
    elseif(field STREQUAL "Copyright")
      string(STRIP "${line}" value)
      string(APPEND copyright "Copyright ${value}\n")
    elseif(field STREQUAL "License")
      list(APPEND license_lines "${line}")
    endif()
  endforeach()
  if(NOT license_lines)
    foreach(para IN LISTS paras)
      if(para MATCHES "^License: ${license}\n")
        string(REPLACE "\n" ";" lines "${para}")
        list(POP_FRONT lines)
        set(license_lines "${lines}")
        break()
      endif()
    endforeach()
  endif()
  if(NOT license_lines)
    message(FATAL_ERROR "${file} has no text of the licence \"${license}\"")
  endif()
  field_text("${license_lines}" license_text)
  set(${out} "${copyright}\n${license_text}" PARENT_SCOPE)
endfunction()

set(rule "--------------------------------------------------------------------------------")
set(notices "Lumivane: notices of the software it contains\n\n")
string(APPEND notices
  "This software is based in part on the work of the Independent JPEG Group.\n\n"
  "Lumivane.exe contains libjpeg-turbo, nlohmann/json and parts of the mingw-w64 runtime; "
  "glfw/glfw3.dll is GLFW, which contains parts of the mingw-w64 runtime too. Their notices "
  "follow. Both files also contain the GCC runtime libraries (libstdc++, libgcc), which the GCC "
  "Runtime Library Exception lets programs contain without conditions.\n")

read_text(${JPEG}/LICENSE.md jpeg_license)
read_text(${JPEG}/README.ijg ijg)
section("${ijg}" "LEGAL ISSUES\n====" "REFERENCES\n====" ijg_legal)
# The SIMD extensions' zlib licence, in the comment at the head of their common declarations.
read_text(${JPEG}/simd/nasm/jsimdext.inc simd)
section("${simd}" "; Copyright" "; ====" simd_notice)
string(REGEX REPLACE "(^|\n); ?" "\\1" simd_notice "${simd_notice}")
string(APPEND notices "\n${rule}\nlibjpeg-turbo\n${rule}\n\n${jpeg_license}\n"
  "The IJG License (README.ijg):\n\n${ijg_legal}\n"
  "The zlib License of the SIMD extensions (simd/nasm/jsimdext.inc):\n\n${simd_notice}")

read_text(${GLFW}/LICENSE.md glfw_license)
string(APPEND notices "\n${rule}\nGLFW\n${rule}\n\n${glfw_license}")

string(APPEND notices "\n${rule}\nnlohmann/json\n${rule}\n")
foreach(files "\\*" "include/nlohmann/detail/conversions/to_chars.hpp"
        "include/nlohmann/detail/output/serializer.hpp")
  dep5_notice(${JSON} "${files}" notice)
  string(APPEND notices "\n${notice}")
endforeach()

string(APPEND notices "\n${rule}\nmingw-w64 runtime\n${rule}\n")
foreach(files "\\*" "mingw-w64-crt/gdtoa/\\*" "mingw-w64-crt/gdtoa/qnan.c"
        "mingw-w64-crt/math/s_erf.c" "mingw-w64-crt/misc/basename.c"
        "mingw-w64-libraries/winpthreads/\\*"
        "mingw-w64-libraries/winpthreads/include/pthread.h")
  dep5_notice(${MINGW} "${files}" notice)
  string(APPEND notices "\n${notice}")
endforeach()

string(REGEX REPLACE "\n\n\n+" "\n\n" notices "${notices}")
string(REPLACE "\n" "\r\n" notices "${notices}")
file(WRITE ${OUT}.new "${notices}")
file(RENAME ${OUT}.new ${OUT})
