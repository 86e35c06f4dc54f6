# Shows that the layers hold: for each case, a file of the library that includes
# a header it may use compiles, and one that includes a header of a layer above
# it fails because that header cannot be found.
# Run by CTest as: cmake -DBUILD=<build folder> -DCASES=<cases file> -P check_layers.cmake
include(${CASES})
list(LENGTH LIBRARIES count)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  list(GET LIBRARIES ${i} library)
  list(GET ALLOWED ${i} allowed)
  list(GET FORBIDDEN ${i} forbidden)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target orv_layer_check_${i}_allowed
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${library} cannot include ${allowed}, which it may use:\n${out}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target orv_layer_check_${i}_forbidden
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0)
    message(FATAL_ERROR "${library} can include ${forbidden}, a header of a layer above it")
  endif()
  if(NOT out MATCHES "${forbidden}: No such file or directory")
    message(FATAL_ERROR "including ${forbidden} in ${library} failed for another reason:\n${out}")
  endif()
  message(STATUS "${library}: ${allowed} compiles, ${forbidden} is not found")
endforeach()
