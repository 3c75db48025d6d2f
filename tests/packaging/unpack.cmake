# cmake -DBUILD=<build tree> -DPACKAGE=<zip> -DOUT=<folder> -P unpack.cmake
# Makes the package in the build tree and unpacks it into a fresh OUT.
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target package
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "making the package failed")
endif()
if(NOT EXISTS ${PACKAGE})
  message(FATAL_ERROR "no ${PACKAGE}")
endif()
file(REMOVE_RECURSE ${OUT})
file(ARCHIVE_EXTRACT INPUT ${PACKAGE} DESTINATION ${OUT})
