# cmake -DFROM=<folder> -DTO=<folder> -P mirror.cmake
# Makes TO hold exactly the files of FROM. Files that are already equal are not touched, since
# running programs may be reading them.
cmake_minimum_required(VERSION 3.25)

file(GLOB_RECURSE wanted RELATIVE ${FROM} ${FROM}/*)
file(GLOB_RECURSE present RELATIVE ${TO} ${TO}/*)
foreach(file IN LISTS present)
  if(NOT file IN_LIST wanted)
    file(REMOVE ${TO}/${file})
  endif()
endforeach()
foreach(file IN LISTS wanted)
  get_filename_component(folder ${TO}/${file} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  file(COPY_FILE ${FROM}/${file} ${TO}/${file} ONLY_IF_DIFFERENT)
endforeach()
