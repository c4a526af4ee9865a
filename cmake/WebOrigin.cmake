# Refuses any web origin that is not an absolute https URL ending in "/".
function(orvik_check_web_origin name value)
  if(NOT value MATCHES "^https://[A-Za-z0-9._~-]+(:[0-9]+)?(/[^?# \t]*)?/$")
    message(FATAL_ERROR
      "${name} must be an https URL that ends in \"/\" (for example https://app.example.com/), "
      "but it is \"${value}\".")
  endif()
endfunction()
