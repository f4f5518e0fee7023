// replaced by the URL library
