# A build that embeds an image file checks it again whenever the file
# changes: replaced by one of another size, the build fails; replaced by
# other bytes of the right size, it embeds them with their SHA-256.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
set(image "${WORK}/image.bin")
set(info "${WORK}/build/res/firmware_image_sha256.cpp")

function(write_image fill count)
  string(REPEAT "${fill}" ${count} bytes)
  file(WRITE "${image}" "${bytes}")
endfunction()

function(build_res expect_success)
  execute_process(COMMAND ${CMAKE_COMMAND} --build "${WORK}/build" --target korvex_res
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(expect_success AND NOT result EQUAL 0)
    message(FATAL_ERROR "the build failed:\n${output}")
  elseif(NOT expect_success AND result EQUAL 0)
    message(FATAL_ERROR "the build embedded an image of the wrong size:\n${output}")
  endif()
  set(build_output "${output}" PARENT_SCOPE)
endfunction()

function(expect_embedded_sha256)
  file(SHA256 "${image}" sha256)
  file(READ "${info}" text)
  if(NOT text MATCHES "${sha256}")
    message(FATAL_ERROR "the embedded SHA-256 is not the image's ${sha256}:\n${text}")
  endif()
endfunction()

write_image("A" 327680)
execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${WORK}/build" -G "${GENERATOR}"
                -DCMAKE_CXX_COMPILER=${CXX} -DKORVEX_FIRMWARE_IMAGE=${image}
                -DKORVEX_BUILD_TESTS=OFF -DKORVEX_BUILD_UI=OFF -DKORVEX_BUILD_ALSA=OFF
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring failed:\n${output}")
endif()
build_res(TRUE)
expect_embedded_sha256()

write_image("B" 327000)
build_res(FALSE)
# CMake wraps the message where the path's length takes it: compare without
# the white space.
string(REGEX REPLACE "[ \t\r\n]+" "" flat_output "${build_output}")
if(NOT flat_output MATCHES "is327000bytes;theimagemustbeexactly327680bytes")
  message(FATAL_ERROR "the build did not say why:\n${build_output}")
endif()

write_image("C" 327680)
build_res(TRUE)
expect_embedded_sha256()
